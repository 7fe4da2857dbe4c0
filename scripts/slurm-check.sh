#!/bin/sh
# A run split into shards on a real Slurm cluster of one node, as a cluster's
# users run it: Debian's slurm-wlm and munge, started here with a
# configuration of their own, a job array of 3 shards, then a merge job
# that waits for it (--dependency=afterok). The merged result/ is compared
# with one process running the whole run, seconds and clock times apart.
#
#   scripts/slurm-check.sh [PROGRAM_FOLDER]
#
# PROGRAM_FOLDER holds quillet beside launcher/ (default: build/release/bin,
# built first when missing). It needs root, or sudo, to start the daemons.
# The daemons it started are stopped at the end; nothing is left running.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$here/build/release/bin}
shards=3
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

missing=""
for tool in slurmctld:slurm-wlm munged:munge xvfb-run:xvfb python3:python3; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || [ -x "/usr/sbin/${tool%%:*}" ] ||
        missing="$missing ${tool#*:}"
done
if [ -n "$missing" ]; then
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi
if [ ! -x "$program/quillet" ]; then
    (cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release -j"$(nproc)")
fi
program=$(cd "$program" && pwd) # the jobs run in another folder

work=$(mktemp -d /tmp/quillet-slurm.XXXXXX)
chmod 755 "$work"
node=$(hostname -s)
cpus=$(nproc)
pids=""
cleanup() {
    for pid in $pids; do $sudo kill "$pid" 2>/dev/null || true; done
    [ -f "$work/slurm/slurmctld.pid" ] && $sudo kill "$(cat "$work/slurm/slurmctld.pid")" 2>/dev/null
    [ -f "$work/slurm/slurmd.pid" ] && $sudo kill "$(cat "$work/slurm/slurmd.pid")" 2>/dev/null
    [ -f "$work/munge/munged.pid" ] && $sudo kill "$(cat "$work/munge/munged.pid")" 2>/dev/null
    true
}
trap cleanup EXIT INT TERM

# The services: four web hosts on loopback, one port.
mkdir -p "$work/www"
for i in 0 1 2 3 4 5; do
    printf '<!DOCTYPE html><title>service %s</title>service %s\n' "$i" "$i" >"$work/www/s$i.html"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for host in 1 2 3 4; do
    python3 -m http.server "$port" --bind "127.0.0.$host" --directory "$work/www" \
        >"$work/www-$host.log" 2>&1 &
    pids="$pids $!"
done

# The shared folder every task works in: the lists and a program folder.
mkdir -p "$work/shared"
cp -r "$program" "$work/shared/quillet"
rm -rf "$work/shared/quillet/result" && mkdir "$work/shared/quillet/result"
{
    for i in 0 1 2 3 4 5; do
        printf 'http://127.0.0.%s:%s/s%s.html?d=site.ru\r\n' "$((i % 4 + 1))" "$port" "$i"
    done
    printf 'http://127.0.0.1:%s/missing?d=site.ru\r\n' "$port"
} >"$work/shared/good.txt"
for d in $(seq 1 12); do echo "domain$d.example"; done >"$work/shared/domains.txt"

# munge, with a key of its own, and Slurm's two daemons.
mkdir -p "$work/munge" "$work/slurm/state" "$work/slurm/spool"
$sudo dd if=/dev/urandom of="$work/munge/munge.key" bs=128 count=1 status=none
$sudo chmod 400 "$work/munge/munge.key"
$sudo /usr/sbin/munged --force --key-file="$work/munge/munge.key" \
    --socket="$work/munge/munge.socket" --pid-file="$work/munge/munged.pid" \
    --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed"
cat >"$work/slurm/slurm.conf" <<EOF
ClusterName=quillet-check
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:$shards
EOF
export SLURM_CONF="$work/slurm/slurm.conf"
$sudo env SLURM_CONF="$SLURM_CONF" /usr/sbin/slurmctld -f "$SLURM_CONF"
$sudo env SLURM_CONF="$SLURM_CONF" /usr/sbin/slurmd -f "$SLURM_CONF"
# The node is up when the controller has heard from it.
give_up() {
    echo "slurm check FAILED: $1" >&2
    tail -n 20 "$work/slurm/slurmctld.log" "$work/slurm/slurmd.log" "$work/munge/munged.log" >&2
    exit 1
}
for second in $(seq 1 60); do
    sinfo -h -o %T 2>/dev/null | grep -q idle && break
    [ "$second" -lt 60 ] || give_up "the node never came up"
    sleep 1
done
sinfo

# The job array, then the merge once every shard has ended well. The
# scripts are what the README shows.
cat >"$work/shared/shards.sbatch" <<'EOF'
#!/bin/sh
#SBATCH --job-name=quillet-shards
#SBATCH --array=0-2
#SBATCH --output=shard-%a.log
xvfb-run -a ./quillet/quillet --domains domains.txt --lanes 2 --pause 0 \
    --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT"
EOF
cat >"$work/shared/merge.sbatch" <<'EOF'
#!/bin/sh
#SBATCH --job-name=quillet-merge
#SBATCH --output=merge.log
./quillet/quillet --merge 3
EOF
started=$(date +%s)
cd "$work/shared"
array=$(sbatch --parsable shards.sbatch)
merge=$(sbatch --parsable --dependency=afterok:"$array" merge.sbatch)
echo "submitted: job array $array (shards 0-2), merge job $merge after it"
until [ -z "$(squeue -h -j "$array,$merge" 2>/dev/null)" ]; do
    [ $(($(date +%s) - started)) -lt 600 ] || give_up "the jobs did not end within 10 minutes"
    sleep 1
done
echo "the cluster took $(($(date +%s) - started)) s"
scontrol show job "$array" | grep -E 'JobId|JobState|ExitCode|NodeList=' | sed 's/^ */  /'
scontrol show job "$merge" | grep -E 'JobId|JobState|ExitCode' | sed 's/^ */  /'
[ "$(scontrol show job "$merge" | grep -c 'JobState=COMPLETED')" -eq 1 ] ||
    give_up "the merge job did not complete" 
for i in 0 1 2; do echo "--- shard-$i.log"; cat "shard-$i.log"; done
echo "--- merge.log"; cat merge.log

# Which shard asked which host: each log of a host served one shard only.
echo "--- hosts asked, by shard (from the shards' visits)"
for i in 0 1 2; do
    printf 'shard %s:' "$i"
    python3 - "$work/shared/quillet/result/shard-$i-of-3/shard.sqlite" <<'EOF'
import sqlite3, sys, urllib.parse
rows = sqlite3.connect(sys.argv[1]).execute("SELECT address FROM visits")
print(" " + " ".join(sorted({urllib.parse.urlsplit(a).hostname for (a,) in rows})))
EOF
done

# One process running the whole run, for the comparison.
mkdir -p "$work/whole"
cp -r "$program" "$work/whole/quillet"
rm -rf "$work/whole/quillet/result" && mkdir "$work/whole/quillet/result"
cp "$work/shared/good.txt" "$work/shared/domains.txt" "$work/whole/"
(cd "$work/whole" && xvfb-run -a ./quillet/quillet --domains domains.txt --lanes 2 --pause 0 \
    >/dev/null)
python3 - "$work/shared/quillet/result" "$work/whole/quillet/result" <<'EOF'
import os, re, sys
def files(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path) or ".sqlite" in name:
            continue
        data = open(path, "rb").read()
        if name == "services.csv":    # the clock time of the last visit, before the four counts
            data = b"\n".join(b",".join(f[:1] + f[2:]) for f in (l.rsplit(b",", 5) for l in data.split(b"\n")))
        elif name.endswith(".csv"):   # the seconds a visit took
            data = b"\n".join(b",".join(f[:4] + f[5:]) for f in (l.split(b",") for l in data.split(b"\n")))
        elif name.endswith(".html"):  # the pages' clock times and seconds
            data = re.sub(rb"[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}|"
                          rb"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:+-]+|[0-9]+\.[0-9]{3} \xd1\x81", b"(time)", data)
        out[name] = data
    return out
merged, whole = files(sys.argv[1]), files(sys.argv[2])
differ = [n for n in sorted(set(merged) | set(whole)) if merged.get(n) != whole.get(n)]
print(f"merged result/: {len(merged)} files; one process: {len(whole)} files; differing: {len(differ)}")
for n in differ:
    print("  differs:", n)
sys.exit(1 if differ or not merged else 0)
EOF
echo "slurm check passed"
