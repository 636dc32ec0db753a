#!/usr/bin/env bash
# Runs the client on its stand-ins: installs what is missing, builds (the first run takes
# some minutes), starts the service stand-in, the web site stand-in, a local https host
# with a firmware file, and the monitor simulator, writes a configuration that points the
# client at all four, and starts the client. When the client ends, the stand-ins are
# stopped. Without a display the client runs under a virtual one (Xvfb) that nobody sees:
# run it from a desktop session, or set DISPLAY.
#
#   bash scripts/run.sh          a heart-rate monitor (family 2) worn by "Lee, Ann" of the
#                                account demo/demo
#   bash scripts/run.sh sleep    a sleep monitor (family 3) worn by "Sun, Sue" of the
#                                account sleepy/sleepy (the sleep-monitor variant)
#
# Either monitor holds two days of recording and a walk and a run calibration; the service
# publishes a firmware release newer than the monitor's, served by the local host.
set -euo pipefail
cd "$(dirname "$0")/.."

variant=${1:-heart-rate}
case "$variant" in
    heart-rate) type=2 subject="Lee, Ann" account=demo/demo ;;
    sleep) type=3 subject="Sun, Sue" account=sleepy/sleepy ;;
    -h | --help)
        sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "run.sh: unknown variant \"$variant\" (heart-rate or sleep)" >&2
        exit 2
        ;;
esac
# Newer than the simulated monitor's own release (1.<family>.15), so that the client
# offers the update.
firmware_version=1.9.0

bash scripts/deps.sh

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j "$(nproc)" --target MovantaClient movanta-service-standin movanta-monitor-sim \
    movanta-release-host movanta-website-standin movanta_skins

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
    echo "run.sh: a stand-in did not start; its output:" >&2
    cat "$1" >&2
    return 1
}

# A firmware file of two sections, as the flashing takes it (lines end in CR LF).
firmware="$work/firmware-$firmware_version.txt"
printf '@F000\r\n31 40 00 0A B2 40 80 5A 20 01 D2 D3 22 00 3F 40\r\n00 00 1F 83 FE 23 FF 3F\r\n@FFFE\r\n00 F0\r\nq\r\n' \
    >"$firmware"

"$program/movanta-release-host" --firmware "$firmware" --lifetime 86400 >"$work/host.log" 2>&1 &
pids+=($!)
wait_for "$work/host.log" "^Add to the client's configuration: FirmwareCaFile="
firmware_url=$(sed -n 's|^Firmware file: \(https://[^ ]*\) (publish.*|\1|p' "$work/host.log" | head -n 1)
firmware_ca=$(sed -n "s|^Add to the client's configuration: FirmwareCaFile=||p" "$work/host.log" | head -n 1)

# Every web page of the client (links, the web report and sleep log, the migration
# notice) comes from the web site stand-in, each site on a port of its own.
"$program/movanta-website-standin" --port 0 --lifetime 86400 >"$work/website.log" 2>&1 &
pids+=($!)
wait_for "$work/website.log" "^Add to the client's configuration: WebsiteScheme="
site_host() { sed -n "s|^Add to the client's configuration: $1=||p" "$work/website.log" | head -n 1; }
website=$(site_host WebsiteHost)
maker_site=$(site_host MakerSiteHost)
support_site=$(site_host SupportSiteHost)
sleep_site=$(site_host SleepSiteHost)

# The service publishes that file as every family's newest firmware: the stand-in's own
# seed with the releases replaced, the web site stand-in as the published web site, and
# the migration notice on it.
seed="$work/seed.ini"
awk -v url="$firmware_url" -v version="$firmware_version" -v website="$website" '
    /^\[/ { versions = ($0 == "[versions]") }
    versions && /^(Wexa|Dorvel|Nibbet)?FirmwareVersion=/ { sub(/=.*/, "=" version) }
    versions && /^(Wexa|Dorvel|Nibbet)?FirmwareLocaiton=/ { sub(/=.*/, "=" url) }
    versions && /^Website=/ { $0 = "Website=" website }
    /^MigrateURL=/ { $0 = "MigrateURL=http://" website "/moved.asp" }
    { print }' "$program/service-standin-seed.ini" >"$seed"

"$program/movanta-service-standin" --seed "$seed" --port 0 --lifetime 86400 >"$work/service.log" 2>&1 &
pids+=($!)
wait_for "$work/service.log" "Service stand-in on http://"
service=$(sed -n 's|^Service stand-in on http://\([0-9.]*:[0-9]*\)/.*|\1|p' "$work/service.log" | head -n 1)

"$program/movanta-monitor-sim" --type "$type" --subject "$subject" --days 2 --calibration --seconds 86400 \
    >"$work/monitor.log" 2>&1 &
pids+=($!)
wait_for "$work/monitor.log" "MOVANTA_CONFIG="
# The simulator prints its try-out line as the shell reads it, each word quoted where it
# must be: the shell's reading of its first word gives the configuration file whole.
first_word() { printf '%s' "$1"; }
monitor_conf=$(eval "first_word $(sed -n 's|^ *\(MOVANTA_CONFIG=.*\)$|\1|p' "$work/monitor.log" | head -n 1)")
monitor_conf=${monitor_conf#MOVANTA_CONFIG=}

# The simulator's copy of the configuration (serial ports pointed at it), with the
# service and the web sites pointed at their stand-ins over plain http, and the firmware
# host's certificate trusted. A path holds whatever its folders' names do: the lines reach
# awk through its environment, which takes them as they stand, and the certificate's path
# is a quoted value, as the configuration file reads a backslash as an escape.
ini_quoted() {
    local value=${1//\\/\\\\}
    value=${value//\"/\\\"}
    printf '"%s"' "$value"
}
conf="$work/MovantaClient.conf"
general="[General]
ServiceScheme=http
ServiceHost=$service
WebsiteHost=$website
WebsiteScheme=http
MakerSiteHost=$maker_site
SupportSiteHost=$support_site
SleepSiteHost=$sleep_site
FirmwareCaFile=$(ini_quoted "$firmware_ca")"
grep -v -E '^(ServiceScheme|ServiceHost|WebsiteHost|WebsiteScheme|MakerSiteHost|SupportSiteHost|SleepSiteHost|FirmwareCaFile)=' \
    "$monitor_conf" |
    general="$general" awk '$0 == "[General]" { print ENVIRON["general"]; next } { print }' >"$conf"

echo "Service stand-in: http://$service/Service.asmx (sign in as $account; demo/demo, clinic/clinic and sleepy/sleepy are all there)"
echo "Web site stand-in: http://$website/ (the manual, help, product and sleep sites, and the web report pages)"
sed -n 's/^Simulated monitor: /Monitor simulator: /p' "$work/monitor.log"
echo "Firmware $firmware_version published at $firmware_url"
echo "Configuration: $conf"

status=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    MOVANTA_CONFIG="$conf" "$program/MovantaClient" || status=$?
else
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): the client runs on a virtual screen (Xvfb)"
    echo "that nobody sees. To see it, run this from a desktop session or set DISPLAY (for example"
    echo "DISPLAY=:0 bash scripts/run.sh); Ctrl+C ends it."
    # xvfb-run hands its authority file to Xvfb unquoted: under a TMPDIR with a blank it
    # makes that file in the system's temporary folder, and the client keeps the TMPDIR.
    xvfb_env=()
    case "${TMPDIR:-}" in *[[:space:]]*) xvfb_env=(-u TMPDIR) ;; esac
    MOVANTA_CONFIG="$conf" env "${xvfb_env[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" \
        env ${TMPDIR+"TMPDIR=$TMPDIR"} "$program/MovantaClient" || status=$?
fi
echo "The client ended (exit code $status); stopping the stand-ins."
exit "$status"
