#!/usr/bin/env bash
# Runs the client on its stand-ins: installs what is missing, builds, starts the service
# stand-in (seeded with the demo account demo/demo and its users) and the monitor
# simulator, writes a configuration that points the client at both, and starts the
# client. When the client ends, both stand-ins are stopped. Without a display the client
# runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$(nproc)" --target MovantaClient movanta-service-standin movanta-monitor-sim movanta_skins

program="$PWD/build/program"
work=$(mktemp -d "${TMPDIR:-/tmp}/movanta-run-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits until the file holds a line matching the pattern (at most 20 s).
wait_for() {
    for _ in $(seq 200); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "run.sh: the stand-in did not start; its output:" >&2
    cat "$1" >&2
    return 1
}

"$program/movanta-service-standin" --port 0 --lifetime 86400 >"$work/service.log" 2>&1 &
pids+=($!)
wait_for "$work/service.log" "Service stand-in on http://"
service=$(sed -n 's|^Service stand-in on http://\([0-9.]*:[0-9]*\)/.*|\1|p' "$work/service.log" | head -n 1)

"$program/movanta-monitor-sim" --type 2 --subject "Lee, Ann" --seconds 86400 >"$work/monitor.log" 2>&1 &
pids+=($!)
wait_for "$work/monitor.log" "MOVANTA_CONFIG="
monitor_conf=$(sed -n 's|^ *MOVANTA_CONFIG=\([^ ]*\) .*|\1|p' "$work/monitor.log" | head -n 1)

# The simulator's copy of the configuration (serial ports pointed at it), with the
# service and the web site pointed at the stand-in over plain http.
conf="$work/MovantaClient.conf"
grep -v -E '^(ServiceScheme|ServiceHost|WebsiteHost|WebsiteScheme|DownloadScheme)=' "$monitor_conf" |
    sed "s|^\[General\]\$|[General]\nServiceScheme=http\nServiceHost=$service\nWebsiteHost=$service\nWebsiteScheme=http\nDownloadScheme=http|" \
    >"$conf"

echo "Service stand-in: http://$service/Service.asmx (sign in as demo/demo, or sleepy/sleepy for the sleep monitor)"
sed -n 's/^Simulated monitor: /Monitor simulator: /p' "$work/monitor.log"
echo "Configuration: $conf"

status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    MOVANTA_CONFIG="$conf" "$program/MovantaClient" || status=$?
else
    echo "No display found: running the client under a virtual display (Xvfb)."
    MOVANTA_CONFIG="$conf" xvfb-run -a -s "-screen 0 1280x1024x24" "$program/MovantaClient" || status=$?
fi
echo "The client ended (exit code $status); stopping the stand-ins."
exit "$status"
