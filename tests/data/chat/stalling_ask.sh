#!/bin/sh
# A stand-in for the tool whose ask stalls. It answers --version at once. An ask reads
# its prompt, prints one piece of reply, starts a child that sleeps for a minute, adds
# its pid (its process group's id) to "stalled" beside it and waits for the child: only
# a signal to the whole group ends both. With "ignore-term" beside it, both ignore SIGTERM.
dir="$(dirname "$0")"
if [ "$1" = "--version" ]; then echo "0.9.0"; exit 0; fi
cat > /dev/null
if [ -f "$dir/ignore-term" ]; then trap '' TERM; fi
printf 'data: {"type":"text_delta","data":{"text":"part"}}\n\n'
sleep 60 &
echo "$$" >> "$dir/stalled"
wait
