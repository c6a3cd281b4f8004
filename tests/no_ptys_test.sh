#!/bin/sh
# In a chroot without /dev/pts there are no pseudo-terminals: every tmux
# test must then end as skipped, saying why, never as failed. Here /dev/pts
# is hidden in a mount namespace of our own; the scripts are those that
# drive only tmux (their status is then the skip, 77; a script whose other
# tools are missing too may skip for those).
#   no_ptys_test.sh E2E_DIR PROGRAM SAMPLE COMPLETION
set -u
dir=$1 program=$2 sample=$3 completion=$4
[ "$(id -u)" = 0 ] || { echo "skip: hiding /dev/pts needs root"; exit 77; }
command -v unshare >/dev/null || { echo "skip: unshare is not installed (util-linux)"; exit 77; }
unshare -m sh -c 'mount -t tmpfs none /dev/pts' 2>/dev/null ||
  { echo "skip: no mount namespace here to hide /dev/pts in"; exit 77; }
failed=0
for run in "form_e2e $program $sample" "keys_e2e $program $sample" \
           "terminal_e2e $program $sample" "loop_e2e $program $sample" \
           "faults_e2e $program $sample" "tty_e2e $program $sample" \
           "stored_e2e $program $sample" "readme_e2e $program $sample" \
           "completion_e2e $completion"; do
  set -- $run
  script=$1; shift
  out=$(unshare -m sh -c 'mount -t tmpfs none /dev/pts && exec python3 "$@"' sh \
          "$dir/$script.py" "$@" 2>&1)
  status=$?
  # all skipped, for the missing /dev/pts or for a tool that is missing
  # as well (completion_e2e without bash-completion), none passed or failed
  if [ $status != 77 ] || echo "$out" | grep -q '^\(ok\|FAIL\) ' ||
     ! echo "$out" | grep -q '^skip .*\(mount /dev/pts\|is not installed\|is missing\)'; then
    echo "FAIL $script without /dev/pts: status $status"; echo "$out"
    failed=$((failed + 1))
  fi
done
[ $failed = 0 ] && echo "ok: every tmux script skips without /dev/pts, saying why"
[ $failed = 0 ]
