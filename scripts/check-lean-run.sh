#!/usr/bin/env bash
# Checks that the run command stays lean: scripts/run.sh installs the run set of
# scripts/install-deps.sh, and nothing in that set, nor anything it depends on, is a package of the
# test bench (a database server, the package checkers, the layout checker, the fuzzing compiler).
# Reads apt's package lists, changing nothing. Part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! grep -q '^scripts/install-deps.sh run$' scripts/run.sh; then
    echo "scripts/run.sh does not install with 'scripts/install-deps.sh run'" >&2
    exit 1
fi
mapfile -t run_set < <(scripts/install-deps.sh --list run)

# What only the tests and the package build use, named here on their own as well: moving one of
# them into the run set is what this check is for.
test_only=(
    postgresql postgresql-15 postgresql-common postgresql-client-common postgresql-contrib
    lintian appstream desktop-file-utils clang-format clang-format-14 clang clang-14
    libclang-rt-14-dev dpkg-dev sqlite3
)
mapfile -t -O ${#test_only[@]} test_only < <(
    scripts/install-deps.sh --list test | grep -vxF -f <(scripts/install-deps.sh --list run))

# Every package the run set can bring: its dependencies, all alternatives counted, without the
# recommended ones (install-deps.sh installs without them).
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${run_set[@]}" 2>/dev/null | grep -v '^[ <]' | sort -u)
if ! grep -qxF cmake <<<"$closure"; then
    echo "apt knows none of the run set's packages: run 'apt-get update' first" >&2
    exit 1
fi
found=$(grep -xF -f <(printf '%s\n' "${test_only[@]}") <<<"$closure" || true)
if [ -n "$found" ]; then
    echo "scripts/run.sh would install packages that only the tests need:" $found >&2
    exit 1
fi
echo "scripts/run.sh installs ${#run_set[@]} packages and what they need, none of them the test bench's."
