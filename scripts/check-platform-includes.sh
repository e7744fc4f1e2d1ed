#!/usr/bin/env bash
# Fails when library code outside src/platform/ includes an operating-system
# header: every system call goes through a small interface in src/platform/,
# so that a Windows twin of one file there is all a port needs.
#
# Usage: scripts/check-platform-includes.sh [source root]   (ctest runs it)
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# Headers of the operating system and of the libraries that stand for it
# (SQLite for the registry store, libcurl for WinHTTP), as include patterns.
os_headers='unistd\.h|fcntl\.h|dirent\.h|poll\.h|signal\.h|pwd\.h|grp\.h|sched\.h|spawn\.h|dlfcn\.h'
os_headers+='|pthread\.h|semaphore\.h|mntent\.h|termios\.h|iconv\.h|ifaddrs\.h|netdb\.h|sqlite3\.h'
os_headers+='|sys/[^>]*|arpa/[^>]*|netinet/[^>]*|net/[^>]*|linux/[^>]*|curl/[^>]*'
os_headers+='|windows\.h|winsock2\.h|ws2tcpip\.h|winhttp\.h|iphlpapi\.h|shlobj\.h'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${os_headers})>"

# Files not moved behind the platform layer yet. Each entry is work still to
# do: take the file's system calls into src/platform/, then delete its line
# here. The list only shrinks; the check fails on an entry that has become
# clean, so that it cannot go stale. Every file has moved: it is empty.
allowed=()

is_allowed() {
    local f
    for f in "${allowed[@]}"; do
        [[ "$f" == "$1" ]] && return 0
    done
    return 1
}

status=0
declare -A dirty=()
while IFS= read -r hit; do
    file="${hit%%:*}"
    dirty["$file"]=1
    if ! is_allowed "$file"; then
        echo "OS header outside src/platform/: $hit" >&2
        status=1
    fi
done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' \
    "$pattern" src include | grep -v '^src/platform/' || true)

for f in "${allowed[@]}"; do
    if [[ -z "${dirty[$f]:-}" ]]; then
        echo "$f includes no OS header any more (or is gone): delete its line from the allow-list in $0" >&2
        status=1
    fi
done

if [[ $status -ne 0 ]]; then
    echo "Move the system calls behind an interface in src/platform/ (see docs/ARCHITECTURE.md, Platform layer)." >&2
fi
exit $status
