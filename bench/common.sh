# Shared by the bench scripts (sourced from the source tree's root): timing and arithmetic helpers, the Release
# build of quorsvc, a scratch folder removed on exit, and the two generated databases.

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mb() { awk "BEGIN { printf \"%.1f MB\", $1 / 1e6 }"; } # bytes
megabytes() { mb "$(stat -c %s "$1")"; }                  # a file's size
# The CPU time every processor of the machine has spent busy so far, in seconds.
busy() { awk -v hz="$(getconf CLK_TCK)" '/^cpu / { print ($2 + $3 + $4 + $7 + $8 + $9) / hz }' /proc/stat; }

# bench_build_quorsvc FOLDER: quorsvc built Release (no tests, no benches) into FOLDER/bin; the build's output is
# shown only when it fails.
bench_build_quorsvc() {
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF >/dev/null
    cmake --build "$1" -j2 --target quorsvc >/tmp/quorvel-bench-build.log 2>&1 || {
        cat /tmp/quorvel-bench-build.log
        exit 1
    }
}

# bench_workdir PREFIX: sets work to a new folder /tmp/PREFIX-XXXXXX, removed when the script exits (a script with
# more to clean sets its own trap afterwards).
bench_workdir() {
    work=$(mktemp -d "/tmp/$1-XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# bench_task GBAK_FOLDER DATABASE BACKUP_FOLDER [KEY=VALUE ...]: on standard output, a configuration whose one enabled
# task backs DATABASE up (user and password from ISC_USER and ISC_PASSWORD) into one plain slot of BACKUP_FOLDER,
# with the keys given added to the task.
bench_task() {
    printf '[Options]\nGBAKFldr=%s\n[Task1]\nDatabase=%s\nUseISC_USER=1\nUseISC_PASSWORD=1\nFile=1\nLocalFldr=%s\n' \
        "$1" "$2" "$3"
    printf 'Plain=1\nPreserved=1\nEnabled=1\n'
    shift 3
    [ $# -eq 0 ] || printf '%s\n' "$@"
}

# bench_text_database FILE ROWS KIND: a database of ROWS generated rows of varied text (bench/text_rows.py, kind
# orders or notes), filled with forced writes off and switched back on after.
bench_text_database() {
    echo "create database '$1' page_size 16384;" | isql-fb -q
    gfix -write async "$1" # only while filling it
    /usr/bin/python3 bench/text_rows.py "$2" "$3" | isql-fb -q "$1"
    gfix -write sync "$1"
}

# bench_uuid_database FILE ROWS: a database of one table of ROWS rows of about 4 kB of UUID text each.
bench_uuid_database() {
    isql-fb -q <<SQL
create database '$1' page_size 16384;
create table BIG (ID integer not null, PAD varchar(4000));
commit;
set term ^;
execute block as
declare i integer = 0;
begin
  while (i < $2) do
  begin
    insert into BIG values (:i, rpad(uuid_to_char(gen_uuid()), 4000, uuid_to_char(gen_uuid())));
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
}
