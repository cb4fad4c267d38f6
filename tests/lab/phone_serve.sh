#!/bin/sh
# phone_serve.sh: the phone VM's command. Sets the phone up (phone.sh
# setup), tells the computer its address (ctl/phone.addr), then runs each
# request the computer leaves in ctl/ (req.N: the arguments of phone.sh),
# answering in res.N (its output, then "rc=STATUS"), until ctl/done shows.
CTL=${LAB_CTL:?}
sh "$LAB/phone.sh" setup
hciconfig hci0 | sed -n 's/.*BD Address: \([0-9A-F:]*\).*/\1/p' > "$CTL/phone.addr.tmp"
mv "$CTL/phone.addr.tmp" "$CTL/phone.addr"
echo "phone: ready as $(cat "$CTL/phone.addr")"
n=1
until [ -e "$CTL/done" ]; do
  if [ -e "$CTL/req.$n" ]; then
    args=$(cat "$CTL/req.$n")
    echo "phone: request $n: $args"
    # shellcheck disable=SC2086
    sh "$LAB/phone.sh" $args > "$CTL/res.$n.tmp" 2>&1
    echo "rc=$?" >> "$CTL/res.$n.tmp"
    mv "$CTL/res.$n.tmp" "$CTL/res.$n"
    n=$((n + 1))
  else
    sleep 0.1
  fi
done
echo "--- phone agent"
cat "$LAB_OUT/phone_agent.log"
