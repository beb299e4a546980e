#!/usr/bin/env bash
# Installs the Debian package as an administrator would, uses it, and removes it again.
#   tools/package-check.sh
# Run as root on a Debian 12 machine, after the normal build (build/): the rename is driven by
# the operator plugin of the tests (build/tests/reliability/operator/), loaded into the installed
# tool. Steps, each of which fails the script:
#   1. tools/package.sh builds the package (lintian: no errors);
#   2. apt-get installs it from the file; every installed program has a manual page that man
#      renders without a warning, and desktop-file-validate and appstreamcli accept the desktop
#      entry and the software centre's entry;
#   3. a demo database is made with the installed quorlan-demo-db, and the example connection
#      definition in /etc/quorlan/ is filled in for it (nothing else configures the tool);
#   4. the installed tool, started as the desktop entry says, paints its window;
#   5. the installed tool renames a vendor (the operator plugin types and presses OK), and every
#      table's rows are checked with isql-fb; then another, configured through the user's settings
#      naming the definition files the installed quorlan-demo-db writes;
#   6. every installed program answers --help and --version without a display; the connection
#      definition is readable by root and group quorlan only; root sets the machine's merge
#      password, which binds a user who set their own;
#   7. a normal account's session (an account of its own, made for the check and put in group
#      quorlan): it makes a demo database through the embedded engine, previews a rename while its
#      window has the database open, is told what to do while isql-fb holds it, renames a
#      vendor through the installed tool, previews and runs a mapping file that swaps two vendors
#      with the installed quorlan-batch, and sees quorlan-history list that plan run finished;
#   8. apt-get remove leaves only the administrator's configuration; apt-get purge leaves nothing,
#      the group quorlan and the machine's merge password included (the temporary of a store of
#      it cut short as well).
# It refuses to run where quorlan is installed or /etc/quorlan exists, and on any failure puts the
# machine back as it found it (package purged, /etc/quorlan gone, its account and files removed).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { echo "package-check.sh: $*"; }
fail() {
    echo "package-check.sh: FAILED: $*" >&2
    exit 1
}

config_dir=/etc/quorlan
plugin_dir="$PWD/build/tests/reliability/operator/plugins"
apt_options=(-y -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive

[[ "$(id -u)" == 0 ]] || fail "must run as root (it installs the package)"
[[ -d "$plugin_dir/generic" ]] || fail "$plugin_dir/generic is missing: build the tests first"
if dpkg-query -W -f='${db:Status-Abbrev}' quorlan 2>/dev/null | grep -q '^[ihrtuf]'; then
    fail "the package quorlan is installed on this machine already; not touching it"
fi
[[ ! -e "$config_dir" ]] || fail "$config_dir exists: this machine has a configuration of its own"

bash tools/packages.sh appstream desktop-file-utils man-db

work="$(mktemp -d)"
tool_pid=""
isql_pid=""
installed=0
operator_account=""
cleanup() {
    local rc=$?
    for pid in "$tool_pid" "$isql_pid"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [[ -n "$operator_account" ]]; then
        local uid
        uid="$(id -u "$operator_account" 2>/dev/null || true)"
        userdel "$operator_account" >/dev/null 2>&1 || true
        [[ -n "$uid" ]] && rm -rf "/tmp/quorlan-$uid"
    fi
    if [[ "$installed" == 1 ]]; then
        apt-get purge "${apt_options[@]}" quorlan >/dev/null 2>&1 || true
        rm -rf "$config_dir"
    fi
    rm -rf "$work"
    exit "$rc"
}
trap cleanup EXIT

# --- 1. Build the package -------------------------------------------------------------------
bash tools/package.sh | tee "$work/package.log"
deb="$(tail -n 1 "$work/package.log")"
[[ -f "$deb" ]] || fail "tools/package.sh named no package file"
say "contents of $deb:"
dpkg-deb --contents "$deb"

# --- 2. Install it as an administrator would ------------------------------------------------
installed=1
apt-get install "${apt_options[@]}" "$deb"
dpkg-query -W -f='${Status}\n' quorlan | grep -qx 'install ok installed' ||
    fail "quorlan is not installed after apt-get install"
dpkg -L quorlan >"$work/files"
for file in /usr/bin/quorlan /usr/bin/quorlan-set-merge-password /usr/bin/quorlan-demo-db \
    /usr/bin/quorlan-preview /usr/share/man/man1/quorlan-preview.1.gz \
    /usr/bin/quorlan-history /usr/share/man/man1/quorlan-history.1.gz \
    /usr/bin/quorlan-batch /usr/share/man/man1/quorlan-batch.1.gz \
    "$config_dir/dbxdrivers.ini" "$config_dir/dbxconnections.ini"; do
    [[ -e "$file" ]] || fail "$file is not installed"
done
conffiles="$(dpkg-query -W -f='${Conffiles}\n' quorlan)"
for file in "$config_dir/dbxdrivers.ini" "$config_dir/dbxconnections.ini"; do
    grep -q " $file " <<<"$conffiles" || fail "$file is not a configuration file of the package"
done

# What a desktop and a software centre read of the package, as their own validators judge it:
# a page or entry they reject is one the operator never sees. man's warnings are written on
# standard error, which must stay empty.
while IFS= read -r program; do
    page="/usr/share/man/man1/$(basename "$program").1.gz"
    grep -qx "$page" "$work/files" || fail "$program has no manual page $page"
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" ||
        fail "man could not render $page"
    [[ -z "$warnings" ]] || fail "man warns about $page: $warnings"
done < <(grep '^/usr/bin/.' "$work/files")
desktop-file-validate /usr/share/applications/quorlan.desktop ||
    fail "desktop-file-validate rejects the desktop entry"
mapfile -t metainfo < <(grep '^/usr/share/metainfo/.' "$work/files")
((${#metainfo[@]} > 0)) || fail "no software centre's entry is installed"
for file in "${metainfo[@]}"; do
    appstreamcli validate --no-net "$file" || fail "appstreamcli rejects $file"
    [[ "$(basename "$file" .metainfo.xml)" == "$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$file")" ]] ||
        fail "$file is not named after the component it describes"
done
say "the manual pages, the desktop entry and the software centre's entry pass their checks"

# --- 3. A demo database, configured through /etc/quorlan only ---------------------------------
# The user's settings folder is an empty one, so that no settings of root's own take part.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
database="$work/POS.FDB"
/usr/bin/quorlan-demo-db --database "$database"
# As the example says: the section's lines without their semicolons, the database filled in.
sed -i -e 's/^;\([[A-Za-z]\)/\1/' -e "s|^Database=.*|Database=$database|" \
    "$config_dir/dbxconnections.ini"
grep -qx '\[Marvosa\]' "$config_dir/dbxconnections.ini" || fail "no [Marvosa] section written"

# The rows whose PROVIDER_ID holds the code $1 (in the database $2, the demo by default), in every table the tool's catalogue query lists
# (it leaves out names beginning with VIEW, as the demo's VIEWLOG shows); views are not counted,
# their rows are their tables'.
rows_of() {
    cat >"$work/count.sql" <<SQL
SET HEADING OFF;
SET TERM ^;
EXECUTE BLOCK RETURNS (ROWS_WITH_CODE INTEGER) AS
  DECLARE TABLE_NAME VARCHAR(63);
  DECLARE N INTEGER;
BEGIN
  ROWS_WITH_CODE = 0;
  FOR SELECT TRIM(F.RDB\$RELATION_NAME) FROM RDB\$RELATION_FIELDS F
      JOIN RDB\$RELATIONS R ON R.RDB\$RELATION_NAME = F.RDB\$RELATION_NAME
      WHERE F.RDB\$FIELD_NAME = 'PROVIDER_ID' AND R.RDB\$VIEW_BLR IS NULL
        AND F.RDB\$RELATION_NAME NOT LIKE 'VIEW%' INTO :TABLE_NAME DO
  BEGIN
    EXECUTE STATEMENT 'SELECT COUNT(*) FROM ' || TABLE_NAME || ' WHERE PROVIDER_ID = ''$1''' INTO :N;
    ROWS_WITH_CODE = ROWS_WITH_CODE + N;
  END
  SUSPEND;
END^
SQL
    isql-fb -q -user SYSDBA -password masterkey -i "$work/count.sql" "${2:-$database}" | tr -d ' \n'
}

# The rows the preview's JSON document $1 foresees the rename pass moving; with $2, the mode the
# document must name.
foreseen_rows() {
    python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
if len(sys.argv) > 2:
    assert doc["mode"] == sys.argv[2], doc["mode"]
print(sum(s["rows"] for s in doc["statements"] if s["pass"] == "rename"))' "$@"
}

# Points the user's settings in the folder $2 ($XDG_CONFIG_HOME) at the definition files in $1.
write_settings() {
    mkdir -p "$2/quorlan"
    printf '[DBExpress]\nConnection Registry File=%s\nDriver Registry File=%s\n' \
        "$1/dbxconnections.ini" "$1/dbxdrivers.ini" >"$2/quorlan/quorlan.ini"
}

# Starts the installed tool in the background, output to the file $1, its operator plugin (from
# the folder $2) doing what $3 says; the words after them run it (env, or the account's command
# line). tool_pid is the tool itself.
start_tool() {
    local log="$1" plugins="$2" steps="$3"
    shift 3
    "$@" QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" \
        QT_QPA_GENERIC_PLUGINS="quorlanoperator:$steps" /usr/bin/quorlan >"$log" 2>&1 &
    tool_pid=$!
}

# Waits up to a minute, while the tool runs, for a line of the file $1 that grep's further
# arguments match.
wait_for_line() {
    local log="$1"
    shift
    for _ in $(seq 600); do
        grep -q "$@" "$log" && break
        kill -0 "$tool_pid" 2>/dev/null || break
        sleep 0.1
    done
}

# --- 4. Started from its desktop entry, the installed tool paints its window -----------------
entry=/usr/share/applications/quorlan.desktop
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[[ "$exec_line" == quorlan ]] || fail "$entry starts '$exec_line', not quorlan"
grep -qx 'Icon=quorlan' "$entry" || fail "$entry names another icon"
[[ -f /usr/share/icons/hicolor/48x48/apps/quorlan.png ]] || fail "the icon is not installed"
[[ "$(command -v "$exec_line")" == /usr/bin/quorlan ]] ||
    fail "'$exec_line' is not the installed /usr/bin/quorlan here"
first_paint="$(cd / && QT_QPA_PLATFORM=offscreen QUORLAN_EXIT_AFTER_FIRST_PAINT=1 \
    timeout 60 "$(command -v "$exec_line")")" || fail "the installed tool did not start"
[[ "$first_paint" == first-paint ]] || fail "the installed tool printed '$first_paint'"
say "the installed tool painted its window"

# --- 5. Renames through the installed tool ---------------------------------------------------
# The operator plugin types the codes, leaves the old code box and presses OK; once OK has
# returned, the tool is ended as a session manager would end it.
rename() {
    local old="$1" new="$2" before_old before_new after_old after_new rc=0
    before_old="$(rows_of "$old")"
    before_new="$(rows_of "$new")"
    [[ "$before_old" =~ ^[0-9]+$ && "$before_old" -gt 1 && "$before_new" == 0 ]] ||
        fail "the demo database holds $before_old rows of $old and $before_new of $new"
    # The installed preview first: it must foresee every row the rename then moves, and move none.
    local preview_rc=0
    /usr/bin/quorlan-preview --json "$old" "$new" >"$work/preview.json" || preview_rc=$?
    [[ "$preview_rc" == 0 ]] || fail "the installed preview of $old ended with $preview_rc"
    local foreseen
    foreseen="$(foreseen_rows "$work/preview.json" normal)" ||
        fail "the installed preview wrote no readable document"
    [[ "$foreseen" == "$before_old" ]] ||
        fail "the preview foresaw $foreseen rows of $old, the database holds $before_old"
    [[ "$(rows_of "$old")" == "$before_old" ]] || fail "the preview of $old changed rows"
    start_tool "$work/operator.log" "$plugin_dir" "old=$old;tab;new=$new;ok;accept" env
    wait_for_line "$work/operator.log" -x 'done ok'
    grep -qx 'done ok' "$work/operator.log" || {
        cat "$work/operator.log" >&2
        fail "the installed tool did not finish the rename of $old"
    }
    # A failure's error box opens once the OK handler has returned: give it the time to show.
    sleep 2
    kill -TERM "$tool_pid"
    wait "$tool_pid" || rc=$?
    tool_pid=""
    cat "$work/operator.log"
    [[ "$rc" == 0 ]] || fail "the installed tool ended with $rc"
    grep -q '^name ' "$work/operator.log" || fail "the vendor name of $old was not shown"
    if grep -q '^modal ' "$work/operator.log"; then fail "the rename of $old showed a message"; fi
    after_old="$(rows_of "$old")"
    after_new="$(rows_of "$new")"
    [[ "$after_old" == 0 && "$after_new" == "$before_old" ]] ||
        fail "after the rename: $after_old rows of $old, $after_new of $new" \
            "(expected 0 and $before_old)"
    say "the installed preview foresaw and the installed tool moved $before_old rows from $old to $new"
}

# Through the system-wide definition files alone.
rename D004 Z004

# Through the user's settings naming the definition files that the installed quorlan-demo-db
# writes, whose driver is named without a folder: the installed tool finds it in its own
# library folder.
/usr/bin/quorlan-demo-db --database "$database" --keep-existing --definitions "$work/definitions"
grep -qx 'LibraryName=libdbxfb.so' "$work/definitions/dbxdrivers.ini" ||
    fail "quorlan-demo-db named the driver otherwise"
write_settings "$work/definitions" "$XDG_CONFIG_HOME"
rename E005 Z005
rm "$XDG_CONFIG_HOME/quorlan/quorlan.ini"

# --- 6. Help, version, file modes, the machine's merge password --------------------------------
version="$(dpkg-query -W -f='${Version}' quorlan)"
version="${version%-*}"
for program in quorlan quorlan-preview quorlan-set-merge-password quorlan-demo-db quorlan-history \
    quorlan-batch; do
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$program" --help)" ||
        fail "$program --help ended with $?"
    [[ "$out" == usage:* ]] || fail "$program --help printed '$out'"
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "/usr/bin/$program" --version)" ||
        fail "$program --version ended with $?"
    [[ "$out" == "$program $version" ]] || fail "$program --version printed '$out'"
done
say "every installed program answers --help and --version without a display"

getent group quorlan >/dev/null || fail "the package made no group quorlan"
[[ "$(stat -c '%a %U %G' "$config_dir/dbxconnections.ini")" == "640 root quorlan" ]] ||
    fail "$config_dir/dbxconnections.ini is $(stat -c '%a %U %G' "$config_dir/dbxconnections.ini")"

printf 'machine-pass-4821\nmachine-pass-4821\n' | /usr/bin/quorlan-set-merge-password --system ||
    fail "root could not set the machine's merge password"
[[ "$(stat -c '%a %U %G' "$config_dir/quorlan.ini")" == "640 root quorlan" ]] ||
    fail "$config_dir/quorlan.ini is $(stat -c '%a %U %G' "$config_dir/quorlan.ini")"
/usr/bin/quorlan-set-merge-password --system --check >/dev/null ||
    fail "the machine's merge password is not a usable hash"

# --- 7. A normal account's session ----------------------------------------------------------
operator_account="quorlanchk$$"
useradd --no-create-home --home-dir "$work/operator" --shell /bin/sh "$operator_account"
operator_uid="$(id -u "$operator_account")"
chmod 0711 "$work"
mkdir -p "$work/operator"
cp -r "$plugin_dir" "$work/operator/plugins"
chown -R "$operator_account:" "$work/operator"
# The account's session as a log-in gives it: its groups, nothing of root's environment. setpriv
# runs the program in place (runuser would stay in between), and a simple command started in the
# background is forked and run in place too: $! is the program itself, ended by that id.
as_operator_command=(setpriv --reuid="$operator_account" --regid="$operator_account" --init-groups
    -- env -i PATH=/usr/bin:/bin HOME="$work/operator" USER="$operator_account"
    XDG_CONFIG_HOME="$work/operator/.config")
as_operator() { "${as_operator_command[@]}" "$@"; }
if as_operator cat "$config_dir/dbxconnections.ini" >/dev/null 2>&1; then
    fail "an account outside group quorlan reads the database password"
fi
# Outside the group, the machine's merge password binds the account all the same: none matches.
check_rc=0
as_operator /usr/bin/quorlan-set-merge-password --check >"$work/check.log" 2>&1 || check_rc=$?
[[ "$check_rc" == 3 ]] || { cat "$work/check.log"; fail "the new account's own check ended with $check_rc"; }
check_rc=0
as_operator /usr/bin/quorlan-set-merge-password --system --check >"$work/check.log" 2>&1 || check_rc=$?
[[ "$check_rc" == 1 ]] && grep -q 'cannot be read by this account' "$work/check.log" ||
    { cat "$work/check.log"; fail "outside group quorlan, the machine's check ended with $check_rc"; }
adduser --quiet "$operator_account" quorlan
as_operator /usr/bin/quorlan-set-merge-password --system --check >/dev/null ||
    fail "a member of group quorlan cannot check the machine's merge password"
as_operator cat "$config_dir/dbxconnections.ini" >/dev/null ||
    fail "a member of group quorlan cannot read $config_dir/dbxconnections.ini"

# The account's own merge password gives way to the machine's, and the setter says so.
printf 'mine-1234\nmine-1234\n' | as_operator /usr/bin/quorlan-set-merge-password \
    >"$work/setter.log" 2>&1 || { cat "$work/setter.log"; fail "the operator's setter failed"; }
grep -q "$config_dir/quorlan.ini sets the merge password of every user here" "$work/setter.log" ||
    { cat "$work/setter.log"; fail "the setter did not say the machine's password applies"; }
if printf 'x\nx\n' | as_operator /usr/bin/quorlan-set-merge-password --system >/dev/null 2>&1; then
    fail "a normal account set the machine's merge password"
fi

# An embedded demo database, made by the account (root's use of the engine came first).
own_database="$work/operator/POS.FDB"
as_operator /usr/bin/quorlan-demo-db --database "$own_database" \
    --definitions "$work/operator/definitions" || fail "the normal account could not make the demo"
write_settings "$work/operator/definitions" "$work/operator/.config"
chown -R "$operator_account:" "$work/operator"

# The window has the database open (the old code was left, the vendor's name shown) while the
# preview reads it.
start_tool "$work/window.log" "$work/operator/plugins" "old=D004;tab" "${as_operator_command[@]}"
wait_for_line "$work/window.log" '^name '
grep -q '^name ' "$work/window.log" || {
    cat "$work/window.log" >&2
    fail "the normal account's window did not show the vendor of D004"
}
preview_rc=0
as_operator /usr/bin/quorlan-preview --json D004 Z004 >"$work/own-preview.json" \
    2>"$work/own-preview.err" || preview_rc=$?
[[ "$preview_rc" == 0 ]] || {
    cat "$work/own-preview.err" >&2
    fail "the preview beside the open window ended with $preview_rc"
}
foreseen="$(foreseen_rows "$work/own-preview.json")"
[[ "$foreseen" =~ ^[0-9]+$ && "$foreseen" -gt 1 ]] ||
    fail "the preview beside the open window foresaw '$foreseen' rows"
kill -TERM "$tool_pid"
wait "$tool_pid" || fail "the normal account's window ended with $?"
tool_pid=""
say "the normal account previewed $foreseen rows of D004 beside its open window"

# isql-fb opens the database on its own terms: the preview is refused and told what to do.
mkfifo "$work/isql.in"
chown "$operator_account:" "$work/isql.in"
"${as_operator_command[@]}" FIREBIRD_LOCK="/tmp/quorlan-$operator_uid/firebird-lock" isql-fb -q -user SYSDBA \
    "$own_database" <"$work/isql.in" >"$work/isql.log" 2>&1 &
isql_pid=$!
exec 7>"$work/isql.in"
echo "SELECT COUNT(*) FROM PROVIDER;" >&7
for _ in $(seq 100); do
    grep -q '[0-9]' "$work/isql.log" && break
    sleep 0.1
done
preview_rc=0
as_operator /usr/bin/quorlan-preview D004 Z004 >"$work/refused.err" 2>&1 || preview_rc=$?
exec 7>&-
wait "$isql_pid" || true
isql_pid=""
[[ "$preview_rc" == 2 ]] || fail "the preview beside isql-fb ended with $preview_rc"
grep -q 'incompatible with current' "$work/refused.err" &&
    grep -q 'Close that program and try again' "$work/refused.err" || {
    cat "$work/refused.err" >&2
    fail "the preview beside isql-fb did not say what to do"
}
say "beside isql-fb the preview named the remedy"

# The account renames a vendor through the installed tool.
before="$(rows_of E005 "$own_database")"
start_tool "$work/operator.log" "$work/operator/plugins" "old=E005;tab;new=Z005;ok;accept" \
    "${as_operator_command[@]}"
wait_for_line "$work/operator.log" -x 'done ok'
sleep 2
kill -TERM "$tool_pid" 2>/dev/null || true
wait "$tool_pid" || true
tool_pid=""
grep -qx 'done ok' "$work/operator.log" || {
    cat "$work/operator.log" >&2
    fail "the normal account's rename did not finish"
}
if grep -q '^modal ' "$work/operator.log"; then
    cat "$work/operator.log" >&2
    fail "the normal account's rename showed a message"
fi
[[ "$(rows_of E005 "$own_database")" == 0 && "$(rows_of Z005 "$own_database")" == "$before" ]] ||
    fail "the normal account's rename left $(rows_of E005 "$own_database") rows of E005"
say "a normal account made an embedded demo and moved $before rows from E005 to Z005"

# The account swaps two vendors with a mapping file: the installed preview foresees every row the
# swap moves, the run moves them through a temporary code, and the history lists the plan run done.
rows_f="$(rows_of F006 "$own_database")"
rows_g="$(rows_of G007 "$own_database")"
[[ "$rows_f" =~ ^[0-9]+$ && "$rows_f" -gt 1 && "$rows_g" =~ ^[0-9]+$ && "$rows_g" -gt 1 ]] ||
    fail "the account's demo holds $rows_f rows of F006 and $rows_g of G007"
printf 'old,new\nF006,G007\nG007,F006\n' >"$work/operator/swap.csv"
chown "$operator_account:" "$work/operator/swap.csv"
batch_rc=0
as_operator /usr/bin/quorlan-batch --preview --json --mapping "$work/operator/swap.csv" \
    >"$work/batch-preview.json" 2>"$work/batch.err" || batch_rc=$?
[[ "$batch_rc" == 0 ]] || { cat "$work/batch.err" >&2; fail "the batch preview ended with $batch_rc"; }
foreseen="$(python3 -c 'import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["outcome"] == "would-finish", doc["outcome"]
assert [s["temporary"] for s in doc["steps"]] == [True, False, True], doc["steps"]
print(sum(c["rows"] for c in doc["changed_rows"] if c["column"] == "PROVIDER_ID"))' \
    "$work/batch-preview.json")" ||
    fail "the batch preview wrote no readable document"
[[ "$foreseen" == "$((rows_f + rows_g))" ]] ||
    fail "the batch preview foresaw $foreseen rows, the database holds $((rows_f + rows_g))"
batch_rc=0
as_operator /usr/bin/quorlan-batch --mapping "$work/operator/swap.csv" >"$work/batch.log" \
    2>"$work/batch.err" || batch_rc=$?
[[ "$batch_rc" == 0 ]] || {
    cat "$work/batch.log" "$work/batch.err" >&2
    fail "the normal account's batch ended with $batch_rc"
}
[[ "$(rows_of F006 "$own_database")" == "$rows_g" && "$(rows_of G007 "$own_database")" == "$rows_f" ]] ||
    fail "after the swap: $(rows_of F006 "$own_database") rows of F006, $(rows_of G007 "$own_database")" \
        "of G007 (expected $rows_g and $rows_f)"
as_operator /usr/bin/quorlan-history --json >"$work/history.json" ||
    fail "the normal account's quorlan-history ended with $?"
python3 -c 'import json, sys
runs = [r for r in json.load(open(sys.argv[1])) if r["kind"] == "plan"]
assert len(runs) == 1, runs
run = runs[0]
assert run["state"] == "finished" and not run["unfinished"], run
assert run["unitsDone"] == run["unitsTotal"] > 0, run
assert run["title"].endswith("swap.csv (2 pairs)"), run["title"]' "$work/history.json" || {
    cat "$work/history.json" >&2
    fail "quorlan-history does not list the batch as a finished plan run"
}
say "a normal account swapped F006 ($rows_f rows) and G007 ($rows_g rows) with quorlan-batch"
userdel "$operator_account"
rm -rf "/tmp/quorlan-$operator_uid"
operator_account=""

# --- 8. Remove, then purge ------------------------------------------------------------------
apt-get remove "${apt_options[@]}" quorlan
while IFS= read -r file; do
    [[ -f "$file" || -L "$file" ]] || continue
    case "$file" in
    "$config_dir"/*) ;;
    *) fail "$file is left after apt-get remove" ;;
    esac
done < <(dpkg -L quorlan 2>/dev/null || true; cat "$work/files")
[[ -f "$config_dir/dbxconnections.ini" ]] || fail "remove took the administrator's configuration"
grep -q "^Database=$database\$" "$config_dir/dbxconnections.ini" ||
    fail "remove changed the administrator's configuration"

# A store of the machine's merge password cut short (the power gone between the making of its
# file and its renaming) leaves its temporary beside it, the hash in it; purge takes that too.
printf '[Quorlan]\nMergePassword=$argon2id$v=19$cut-short\n' >"$config_dir/quorlan.ini.store-Qx7Lm2"
chmod 0640 "$config_dir/quorlan.ini.store-Qx7Lm2"

apt-get purge "${apt_options[@]}" quorlan
if dpkg -L quorlan >/dev/null 2>&1; then fail "dpkg -L quorlan still lists files after purge"; fi
while IFS= read -r file; do
    [[ -d "$file" ]] && continue
    [[ ! -e "$file" && ! -L "$file" ]] || fail "$file is left after apt-get purge"
done <"$work/files"
[[ ! -e "$config_dir" ]] || fail "$config_dir is left after apt-get purge"
if getent group quorlan >/dev/null; then fail "the group quorlan is left after apt-get purge"; fi
# Only now: what a purge leaves is the cleanup's to take.
installed=0
say "installed, used and removed: nothing left"
