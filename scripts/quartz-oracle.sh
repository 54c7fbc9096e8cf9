#!/usr/bin/env bash
# Runs a Windows test under Wine with the error channel of Wine's DirectShow runtime switched on,
# and fails when the runtime complained about our filter's protocol ("reported incorrect state",
# a buffer released to an allocator that is not committed, ...) even if every case passed.
set -u
exe=$1
shift
log=$(mktemp)
WINEDEBUG=-all,err+quartz,err+strmbase wine "$exe" "$@" 2>"$log"
rc=$?
# Two lines are Wine's own, for a legal sequence: at Stop, the filters downstream decommit the
# allocator first, so that a source blocked in GetBuffer wakes (IMemAllocator::Decommit is
# documented to release every waiting GetBuffer with an error; Wine logs how many waited); the
# source's thread then hands back the buffer it still held, and Wine's allocator completes the
# deferred decommit before it signals its semaphore, which it has just closed.
benign='BaseMemAllocator_ReleaseBuffer Failed to release semaphore, error 6\.|BaseMemAllocator_Decommit Waiting: [0-9]+'
errs=$(grep -E '^[0-9a-f]+:err:(quartz|strmbase)' "$log" | grep -vE "$benign" || true)
grep -vE '^[0-9a-f]+:err:(quartz|strmbase)' "$log" >&2 || true
rm -f "$log"
if [ -n "$errs" ]; then
    echo "unexpected errors from Wine's DirectShow runtime:" >&2
    echo "$errs" >&2
    [ $rc -eq 0 ] && rc=1
fi
exit $rc
