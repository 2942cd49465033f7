#!/usr/bin/env bash
# The Slurm example of docs/many-files.md on a real cluster: the test starts
# a one-node Slurm cluster of its own on this machine (munged, slurmctld and
# slurmd, each with a folder, key, ports and configuration of the test's),
# submits the job array as it stands in the document, as a plain user, on
# the corpus of the test of GNU parallel, and checks that every output is
# byte for byte what porone-filter gives on its file alone, one task per
# file. Then it stops the cluster and removes everything it made.
# Usage: slurm_array_test.sh DOC PORONE_FILTER
set -euo pipefail
doc=$1
porone_filter=$2
source "$(dirname "$0")/support/cp932_corpus.sh"
fail() { echo "FAIL: $*"; exit 1; }

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: this test starts munged, slurmctld and slurmd, which needs root" \
       "(make test runs it when started as root, as CI does)"
  exit 77
fi
for tool in munged slurmctld slurmd sbatch scontrol sinfo python3 runuser; do
  command -v "$tool" >/dev/null || fail "missing: $tool (scripts/install-deps.sh installs it)"
done
user=nobody  # the jobs run as a plain user, as on a real cluster

work=$(mktemp -d "${TMPDIR:-/tmp}/porone-slurm.XXXXXX")
slurm_pids=()
munge_pid=
stop_cluster() {
  # Ask the controller to end every job and stop both daemons; then end
  # whatever of the test's own is left, by the numbers it started.
  if [[ -n ${SLURM_CONF:-} ]]; then
    timeout 10 scancel --full --user="$user" 2>/dev/null || true
    timeout 10 scontrol shutdown 2>/dev/null || true
  fi
  local pid
  for pid in "${slurm_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n $munge_pid ]]; then
    kill "$munge_pid" 2>/dev/null || true
    wait "$munge_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_cluster EXIT
chmod 755 "$work"

# Two free ports of the loopback for the controller and the node.
read -r ctld_port node_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))')

# munge: the credentials every Slurm message carries, with a key of its own.
mkdir -m 755 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/key"
chmod 600 "$work/munge/key"
munged --foreground --socket="$work/munge/socket" --key-file="$work/munge/key" \
  --pid-file="$work/munge/pid" --log-file="$work/munge/log" --seed-file="$work/munge/seed" \
  2>/dev/null &
munge_pid=$!
for _ in $(seq 50); do [[ -S $work/munge/socket ]] && break; sleep 0.1; done
[[ -S $work/munge/socket ]] || { cat "$work/munge/log"; fail "munged did not start"; }

host=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/log"
cat >"$work/slurm.conf" <<EOF
ClusterName=porone-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
ReturnToService=2
# The node's CPUs as configured, whatever the machine has: every task of the
# array at once, on two cores as on fifteen.
SlurmdParameters=config_overrides
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
NodeName=porone-node NodeHostname=$host NodeAddr=127.0.0.1 CPUs=16 State=UNKNOWN
PartitionName=porone Nodes=porone-node Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF=$work/slurm.conf
# In the foreground, so that the test knows whom to stop; each logs to its
# file, which the test shows when something fails.
slurmctld -D -c -f "$SLURM_CONF" 2>/dev/null &
slurm_pids+=($!)
slurmd -D -f "$SLURM_CONF" -N porone-node 2>/dev/null &
slurm_pids+=($!)
for _ in $(seq 300); do
  [[ $(sinfo --noheader --format=%t 2>/dev/null) == idle ]] && break
  sleep 0.1
done
[[ $(sinfo --noheader --format=%t 2>/dev/null) == idle ]] ||
  { tail -n 20 "$work"/log/*.log; fail "the node did not come up"; }

# The job's folder, as on the cluster's shared storage: the user's, with
# a copy of the program (the build tree may lie where the user cannot read).
job=$work/job
mkdir -p "$job/bin"
install -m 755 "$porone_filter" "$job/bin/porone-filter"
cp932_corpus "$job"
cp932_corpus_example "$doc" '## On a cluster: a Slurm job array' >"$job/example.sh"
grep -q 'sbatch' "$job/example.sh" || fail "no Slurm example found in $doc"
chown -R "$user" "$job"

echo "a one-node Slurm cluster: $(sinfo --noheader --format='%P %D node, %c CPUs, %t') ($(sbatch --version))"
(cd "$job" && timeout 120 runuser -u "$user" -- env PATH="$job/bin:$PATH" SLURM_CONF="$SLURM_CONF" \
   HOME="$job" bash -euo pipefail example.sh) ||
  { tail -n 20 "$work"/log/*.log; cat "$job"/logs/* 2>/dev/null; fail "the example ended with an error"; }

# One task of the array per file, each ended with status 0.
files=$(wc -l <"$job/files.txt")
tasks=$(grep -c '_job_complete: JobId=[0-9]*_[0-9]*(.*) WEXITSTATUS 0' "$work/log/slurmctld.log" || true)
echo "the array ran $tasks tasks with status 0 for $files files"
[[ $tasks -eq $files ]] || { grep _job_complete "$work/log/slurmctld.log"; fail "not one task per file"; }
for log in "$job"/logs/*; do
  [[ -s $log ]] && { cat "$log"; fail "a task wrote to its log: ${log##*/}"; }
done
cp932_corpus_check "$job" "$job/out" "$porone_filter"
