#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says, changing nothing. Names
# each file that is not and exits 1; `clang-format -i FILE` lays one out.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "Not laid out as .clang-format says ($(clang-format --version)):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "Lay them out with: clang-format -i FILE..." >&2
    exit 1
fi
echo "All ${#files[@]} C++ files are laid out as .clang-format says."
