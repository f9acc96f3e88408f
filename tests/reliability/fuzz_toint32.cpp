// Fuzzes the integer conversion against a plain statement of its rule.
#include "integers.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool isDecimal(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool isHex(char16_t c)
{
    return isDecimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reduces digits to the ones that count, so the callers can judge magnitude by length: "0012"
// gives "12". Text that is all zeros gives "0", not an empty string.
std::u16string withoutLeadingZeros(const std::u16string &digits)
{
    const size_t first = digits.find_first_not_of(u'0');
    return first == std::u16string::npos ? std::u16string(u"0") : digits.substr(first);
}

// The rule, step by step as it is written down, with none of toInt32's code.
std::optional<int32_t> reference(const std::u16string &text)
{
    // For empty or all-space text the search returns npos, and the clamp to size() keeps substr()
    // from throwing. Spaces after the number are not skipped, so the digit checks refuse them.
    const size_t start = std::min(text.find_first_not_of(u' '), text.size());
    const std::u16string rest = text.substr(start);

    // A matching prefix decides the outcome inside the loop, so hex text never reaches the decimal
    // rule. A sign before a prefix matches none of these, so "-0x10" goes on to the decimal rule
    // and is refused at the x.
    for (const std::u16string prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
        if (rest.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::u16string digits = rest.substr(prefix.size());
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isHex))
            return std::nullopt;
        const std::u16string significant = withoutLeadingZeros(digits);
        if (significant.size() > 8) // more than 32 bits
            return std::nullopt;
        uint64_t value = 0;
        // Setting bit 0x20 folds upper case into lower: 'F' (0x46) becomes 'f' (0x66), and 'f' -
        // 'a' + 10 is 15.
        for (char16_t c : significant)
            value = value * 16 + uint64_t(isDecimal(c) ? c - u'0' : (c | 0x20) - u'a' + 10);
        // "FFFFFFFF" thus gives -1 and "80000000" gives INT32_MIN.
        return int32_t(uint32_t(value)); // a 32-bit pattern
    }

    bool negative = false;
    std::u16string digits = rest;
    if (!digits.empty() && (digits[0] == u'+' || digits[0] == u'-')) {
        negative = digits[0] == u'-';
        digits.erase(0, 1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDecimal))
        return std::nullopt;
    const std::u16string significant = withoutLeadingZeros(digits);
    // INT32_MAX has 10 digits. The largest value let through, 9999999999, fits int64_t, so the sum
    // below can't overflow before the range check.
    if (significant.size() > 10)
        return std::nullopt;
    int64_t value = 0;
    for (char16_t c : significant)
        value = value * 10 + (c - u'0');
    // Negated before the range check, because 2147483648 is in range only with a minus sign.
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}

// Aborting makes the fuzzer treat the input as a crash and report it.
[[noreturn]] void mismatch(const QString &text, const char *what)
{
    std::fprintf(stderr, "toInt32(\"%s\"): %s\n", text.toUtf8().constData(), what);
    std::abort();
}

} // namespace

// The first byte picks how the rest becomes text: Latin-1, UTF-8 or raw UTF-16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    QString text;
    switch (data[0] % 3) {
    case 0:
        text = QString::fromLatin1(bytes, n);
        break;
    case 1:
        text = QString::fromUtf8(bytes, n);
        break;
    default: {
        // An odd last byte is dropped.
        std::u16string units(size_t(n / 2), u'\0');
        std::memcpy(units.data(), bytes, units.size() * 2); // the bytes need not be aligned
        text = QString::fromStdU16String(units);
        break;
    }
    }

    const std::optional<int32_t> expected = reference(text.toStdU16String());
    try {
        const qint32 value = toInt32(text);
        if (!expected)
            mismatch(text, "accepted what the rule refuses");
        if (value != *expected)
            mismatch(text, "gave another value than the rule");
    } catch (const Error &error) {
        if (expected)
            mismatch(text, "refused what the rule accepts");
        if (error.message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            mismatch(text, "refused with another message");
    }
    return 0;
}
