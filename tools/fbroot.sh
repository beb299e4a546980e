#!/usr/bin/env bash
# Lays out a Firebird root of one's own: the system's root entry by entry (a link to each of
# firebird.msg, plugins/, intl/, ...), with a firebird.conf of its own that is the system's with
# some settings replaced. An engine or a server started with FIREBIRD pointing there reads that
# configuration, and nothing else changes.
#
#   tools/fbroot.sh DIR [--by TEXT] [--own NAME]... [SETTING=VALUE]...
#
#   DIR            the root to lay out, created when missing. The links and the firebird.conf an
#                  earlier run left there are replaced; nothing else in it is touched.
#   --by TEXT      who the root is for, named in the first line of its firebird.conf
#   --own NAME     an entry of the system's root not to link, because the caller writes its own
#   SETTING=VALUE  set in firebird.conf, in place of any line of the system's that sets SETTING
#
# The system's root is the one the engine would use here: FIREBIRD when set, else the packaged
# Firebird 3 root under /usr/lib. Used by tools/fbserver.sh for a private server instance and by
# the benchmark (quorlan-bench) for the engine of every program it runs.
set -euo pipefail

die() {
    echo "$*" >&2
    exit 1
}

# The folder with firebird.msg, plugins/ and intl/.
system_root() {
    local msg
    if [[ -n "${FIREBIRD:-}" ]]; then
        # A root the tool's programs laid out for their own embedded engine (its firebird.conf
        # says so in its first line) stands for the one it was laid out from: its ServerMode is
        # the tool's, not a server's.
        local from
        from=$(sed -n '1s/^# Laid out by quorlan from //p' "$FIREBIRD/firebird.conf" 2>/dev/null || true)
        printf '%s' "${from:-$FIREBIRD}"
        return 0
    fi
    for msg in /usr/lib/*/firebird/3.0/firebird.msg /usr/lib/firebird/3.0/firebird.msg; do
        if [[ -f "$msg" ]]; then
            dirname "$msg"
            return 0
        fi
    done
    die "no Firebird 3 root (firebird.msg) under /usr/lib: install firebird3.0-server-core (tools/packages.sh)"
}

[[ $# -ge 1 && "$1" != -* ]] || die "usage: $0 DIR [--by TEXT] [--own NAME]... [SETTING=VALUE]..."
dir="$1"
shift
by="tools/fbroot.sh"
own=(firebird.conf)
settings=()
while (($# > 0)); do
    case "$1" in
    --by)
        (($# >= 2)) || die "--by needs a value"
        by="$2"
        shift 2
        ;;
    --own)
        (($# >= 2)) || die "--own needs a value"
        own+=("$2")
        shift 2
        ;;
    *=*)
        settings+=("$1")
        shift
        ;;
    *) die "neither an option nor SETTING=VALUE: $1" ;;
    esac
done

system=$(system_root)
mkdir -p "$dir"
if [[ "$(realpath "$system")" == "$(realpath "$dir")" ]]; then
    die "FIREBIRD is the root to be laid out, $dir"
fi

# What an earlier run laid out, and only that.
for entry in "$dir"/* "$dir"/.[!.]*; do
    if [[ -L "$entry" ]]; then
        rm -f "$entry"
    fi
done
rm -f "$dir/firebird.conf"

for entry in "$system"/* "$system"/.[!.]*; do
    [[ -e "$entry" || -L "$entry" ]] || continue
    name=$(basename "$entry")
    for o in "${own[@]}"; do
        [[ "$name" == "$o" ]] && continue 2
    done
    ln -s "$entry" "$dir/$name"
done

# Setting names are matched as the engine reads them, whatever their case; a commented-out line
# stays as it is.
names=""
for s in "${settings[@]}"; do
    names+="${s%%=*} "
done
{
    printf '# Written by %s; rewritten at each start.\n' "$by"
    awk -v names="$names" '
        BEGIN { n = split(tolower(names), list, " "); for (i = 1; i <= n; i++) replaced[list[i]] = 1 }
        {
            line = $0
            sub(/^[ \t]+/, "", line)
            name = tolower(line)
            sub(/[ \t]*=.*/, "", name)
            if (!(name in replaced)) print $0
        }' "$system/firebird.conf"
    for s in "${settings[@]}"; do
        printf '%s = %s\n' "${s%%=*}" "${s#*=}"
    done
} >"$dir/firebird.conf.tmp"
mv -f "$dir/firebird.conf.tmp" "$dir/firebird.conf"
