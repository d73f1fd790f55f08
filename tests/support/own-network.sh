#!/bin/sh
# own-network.sh COMMAND...: runs the command in a network namespace of its own that has only its
# loopback interface, so that the bridge's fixed port is free whatever else runs on the machine.
# Root makes the namespace itself; anyone else in a user namespace of their own, where the kernel
# allows it. Where no namespace can be made, the command runs as it is.
if [ "$(id -u)" -eq 0 ]; then
  namespace="unshare --net"
else
  namespace="unshare --map-root-user --net"
fi
if $namespace ip link set lo up 2>/dev/null; then
  exec $namespace sh -c 'ip link set lo up && exec "$@"' own-network "$@"
fi
echo "own-network.sh: no network namespace could be made; running in the machine's own" >&2
exec "$@"
