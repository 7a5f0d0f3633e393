#!/bin/bash
# Zip step throughput: the engine's AddToZip (AES-256 password) against zip -9, zip -6 and 7z on one real
# Firebird backup file of about 400 MB, with output sizes and peak memory (/usr/bin/time -v).
#
#   bench/zip_bench.sh [build folder]      (default: build-zip-rel beside the sources, built Release)
#
# The backup is made once by gbak from a generated database and kept in $ZIP_BENCH_DIR
# (default /tmp/quorvel-zip-bench); ZIP_BENCH_ROWS sets the size (default 1,200,000 customers).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-zip-rel}
work=${ZIP_BENCH_DIR:-/tmp/quorvel-zip-bench}
rows=${ZIP_BENCH_ROWS:-1200000}
runs=${ZIP_BENCH_RUNS:-3}
password=bench-Secret-1
backup=$work/bench.fbk

mkdir -p "$work"

make_backup() {
    local db=$work/bench.fdb
    rm -f "$db"
    cat >"$work/gen.sql" <<SQL
SET SQL DIALECT 3;
CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;
CREATE TABLE CUSTOMER (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), CITY VARCHAR(40), CREATED TIMESTAMP,
  BALANCE NUMERIC(15,2), CODE CHAR(36), NOTES VARCHAR(400));
CREATE TABLE ORDER_LINE (ID BIGINT NOT NULL PRIMARY KEY, CUSTOMER_ID INTEGER, PRODUCT VARCHAR(80), QTY INTEGER,
  PRICE DOUBLE PRECISION, SHIPPED DATE);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
DECLARE TEXT VARCHAR(800);
BEGIN
  TEXT = 'Prefers delivery before noon on weekdays. Paid the last three invoices late; reminder sent by '
  || 'e-mail and by letter. Asked for a quote on the spring catalogue, twelve boxes of assorted spare parts and two '
  || 'replacement pumps. Complaint about a damaged parcel closed after a credit note was issued. Contact person changed '
  || 'in March, new phone number recorded in the address book. Discount of five percent agreed for orders above one '
  || 'thousand units, valid until the end of the year. Warehouse reports returns of faulty filters from the last batch.';
  WHILE (I < $rows) DO BEGIN
    INSERT INTO CUSTOMER VALUES (:I,
      'Customer ' || :I || ' ' || SUBSTRING('Smith Jones Brown Miller Davis Garcia Wilson Martinez Anderson Taylor'
        FROM MOD(:I * 7, 60) + 1 FOR 12),
      DECODE(MOD(:I, 5), 0, 'Berlin', 1, 'Lisbon', 2, 'Porto Alegre', 3, 'Osaka', 4, 'Montreal'),
      DATEADD(MOD(:I * 13, 100000) MINUTE TO TIMESTAMP '2020-01-01 00:00:00'),
      MOD(:I * 7919, 1000000) / 100.0,
      UUID_TO_CHAR(GEN_UUID()),
      'Customer ' || :I || ': ' || SUBSTRING(:TEXT FROM MOD(:I * 37, 520) + 1 FOR 40 + MOD(:I * 13, 160))
        || ' Last visit ' || CAST(MOD(:I * 31, 28) + 1 AS VARCHAR(3)) || '.' || CAST(RAND() * 1000000 AS INTEGER));
    INSERT INTO ORDER_LINE VALUES (:I * 2, :I, 'Product ' || MOD(:I * 17, 5000) || ' size ' || MOD(:I, 9),
      MOD(:I, 12) + 1, RAND() * 1000, DATEADD(MOD(:I, 2000) DAY TO DATE '2019-06-01'));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
    echo "Generating a database of $rows customers and order lines..."
    isql-fb -q -i "$work/gen.sql"
    gbak -b -user SYSDBA "$db" "$backup.tmp"
    mv "$backup.tmp" "$backup"
    rm -f "$db"
}

[ -f "$backup" ] || make_backup

if [ ! -x "$build/bin/zip_bench" ]; then
    cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target zip_bench >/dev/null
fi

input_bytes=$(stat -c %s "$backup")
out=$work/out.zip

# measure NAME COMMAND...: best wall time of $runs runs, CPU time and peak memory of that run, output size.
measure() {
    local name=$1
    shift
    local best="" line
    for _ in $(seq "$runs"); do
        rm -f "$out"
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null
        line=$(tail -n 1 "$work/time.txt")
        if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    read -r wall user sys rss <<<"$best"
    local size
    size=$(stat -c %s "$out")
    printf '%s %s %s %s %s %s\n' "$name" "$wall" "$user" "$sys" "$rss" "$size" >>"$work/results.txt"
}

cat "$backup" >/dev/null # page cache warm for every contender
: >"$work/results.txt"
echo "Input: $backup, $input_bytes bytes; $(nproc) cores; best of $runs runs"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "quorvel (AES-256)" "$build/bin/zip_bench" "$out" "$password" "$backup"
7z t -p"$password" "$out" >/dev/null || { echo "7z cannot verify the engine's archive" >&2; exit 1; }
measure "zip -9" zip -q -9 "$out" "$backup"
measure "zip -6" zip -q -6 "$out" "$backup"
measure "7z -mx=5 AES256" 7z a -tzip -mx=5 -mem=AES256 -p"$password" "$out" "$backup"
echo "Load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v input="$input_bytes" '
    { name[NR] = $0; sub(/ [^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+$/, "", name[NR])
      n = split($0, f, " "); wall[NR] = f[n-4]; cpu[NR] = f[n-3] + f[n-2]; rss[NR] = f[n-1]; size[NR] = f[n]
      if (name[NR] == "zip -9") { ref_wall = wall[NR]; ref_size = size[NR] } }
    END {
      printf "%-18s %8s %8s %8s %10s %12s %9s %9s\n", "tool", "wall s", "MB/s", "CPU s", "peak MB", "bytes", "vs zip-9", "speed x"
      for (i = 1; i <= NR; i++)
        printf "%-18s %8.2f %8.1f %8.2f %10.1f %12d %+8.2f%% %9.2f\n", name[i], wall[i], input / 1e6 / wall[i], cpu[i],
               rss[i] / 1024, size[i], (size[i] / ref_size - 1) * 100, ref_wall / wall[i]
    }' "$work/results.txt"
rm -f "$out"
