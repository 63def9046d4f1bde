#!/bin/bash
# Measures how long the action popups of Debian's browserpass, Privacy Badger and uBlock Origin take to show
# their content in the real program under Xvfb: each extension is installed through the program's own install
# code (as check-real-extensions.sh does), then its popup is opened several times by real clicks on the
# extensions button and its "Open Extension", and the time from that click to the popup's content is printed,
# with the median. Not run by CI: it needs the packages webext-browserpass (with its host), webext-privacy-badger
# and webext-ublock-origin-chromium, pass and gpg, and Xvfb, openbox, xdotool, ImageMagick, zip.
#
# "Content shown": after the click the screen is captured again and again for SETTLE seconds; the last capture
# is the popup as it stays. The time is that of the first capture from which on every capture looks like the
# last (fewer than 200 pixels differ). A popup still saying "Loading…", blank or half drawn does not count. The
# captures come about every 0.2-0.5 s, which bounds the precision.
#
# Usage: tests/manual/check-popup-times.sh [BUILD-FOLDER] [OUTPUT-FOLDER]
# Environment: OPENS (default 5) popups per extension, SETTLE (default 15) seconds watched after each click,
# DISPLAY_NUMBER (default 150) the Xvfb display to use, ONLY (default all) the names of the extensions to measure:
# browserpass, privacy-badger, ublock-origin.
set -u
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$(mktemp -d /tmp/quenmar-popup-times.XXXXXX)}")
opens=${OPENS:-5}
settle=${SETTLE:-15}
program="$build/Quenmar.app/Contents/MacOS/quenmar"
installer="$build/tests/quenmar_extension_install_helper"
browserpass=/usr/share/chromium/extensions/browserpass
badger=/usr/share/webext/privacy-badger
ublock=/usr/share/chromium/extensions/ublock-origin
host_manifest=/etc/chromium/native-messaging-hosts/com.github.browserpass.native.json
mkdir -p "$out"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -d "$out/gnupg" ] && GNUPGHOME=$out/gnupg gpgconf --kill gpg-agent 2>/dev/null
}
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
. "$(dirname "$0")/program-steps.sh"
for needed in "$program" "$installer" "$browserpass/manifest.json" "$badger/manifest.json" "$ublock/manifest.json" "$host_manifest"; do
    [ -e "$needed" ] || { say "missing: $needed"; exit 2; }
done
for tool in Xvfb openbox xdotool import convert compare zip python3 dbus-run-session pass gpg bc; do
    command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 2; }
done

site="$out/site"
mkdir -p "$site"
cat > "$site/login.html" <<'HTML'
<!doctype html><html><head><title>Login page</title></head><body style="margin:0;background:#fff">
<h1>Loopback page</h1><form><input name="user"><input name="password" type="password"></form>
</body></html>
HTML
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.2 --directory "$site" >"$out/http.log" 2>&1 &
pids+=($!)
page="http://127.0.0.2:$port/login.html"

display=:${DISPLAY_NUMBER:-150}
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
export GTK_A11Y=none NO_AT_BRIDGE=1

# start_program PROFILE: launches the program on the page with its own data folders; sets $program_pid and
# the window's corner.
start_program() {
    local profile="$out/$1"
    mkdir -p "$profile"
    HOME=$profile XDG_DATA_HOME=$profile/data XDG_CONFIG_HOME=$profile/config XDG_CACHE_HOME=$profile/cache \
        GNUPGHOME=$out/gnupg PASSWORD_STORE_DIR=$out/password-store \
        dbus-run-session -- "$program" "$page" >"$profile.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    await_window "Login page" "$profile.log"
}
stop_program() { kill_program "Login page"; }

# A pass store of three entries (one for the page's host) under a key without passphrase; the program finds
# Debian's host through a manifest in its own configuration folder.
setup_pass() {
    mkdir -p "$out/gnupg" && chmod 700 "$out/gnupg"
    export GNUPGHOME=$out/gnupg PASSWORD_STORE_DIR=$out/password-store
    gpg --batch --passphrase '' --quick-gen-key 'Quenmar Popup <popup@example.invalid>' default default never >"$out/gpg.log" 2>&1
    pass init popup@example.invalid >>"$out/gpg.log" 2>&1
    for entry in 127.0.0.2/alice example.org/bob example.net/carol; do printf 'secret\n' | pass insert -e "$entry" >>"$out/gpg.log" 2>&1; done
    local hosts="$out/browserpass/.config/quenmar/NativeMessagingHosts"
    mkdir -p "$hosts"
    cp "$host_manifest" "$hosts/"
}

# open_and_time NAME N: the extensions button, then "Open Extension" of the only extension; captures the
# screen until SETTLE seconds after that click and prints the seconds until the content showed.
open_and_time() {
    local frames="$out/$1-frames-$2"
    rm -rf "$frames"
    mkdir -p "$frames"
    xdotool mousemove $((origin_x + 245)) $((origin_y + 577)) click 1
    sleep 2
    local start now i=0
    start=$(date +%s.%N)
    xdotool mousemove $((origin_x + 241)) $((origin_y + 735)) click 1
    while :; do
        now=$(date +%s.%N)
        [ "$(echo "$now - $start > $settle" | bc)" = 1 ] && break
        i=$((i + 1))
        import -window root "$frames/$(printf %04d $i)-$(echo "$now - $start" | bc).miff" 2>/dev/null
    done
    # The popup goes; the next open starts from a closed one.
    xdotool key Escape
    sleep 2
    local files=("$frames"/*.miff) last shown="" file
    last=${files[-1]}
    convert "$last" "$out/$1-popup-$2.png"
    for ((i = ${#files[@]} - 1; i >= 0; i--)); do
        file=${files[i]}
        local differing
        differing=$(compare -metric AE -fuzz 5% "$file" "$last" null: 2>&1)
        [ "${differing%%.*}" -lt 200 ] 2>/dev/null || break
        shown=$(basename "$file" .miff)
        shown=${shown#*-}
    done
    rm -rf "$frames"
    printf '%.2f\n' "$shown"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure NAME FOLDER [STORE-IDENTIFIER]: a profile with only that extension; waits WARMUP seconds after the window showed
# (the background starts and, for uBlock Origin, reads its lists), then opens the popup OPENS times.
measure() {
    local name=$1 folder=$2
    install_package "$name" "$folder" "$name" || { say "$name did not install: $(cat "$out/$name-install.log")"; return 1; }
    # Native messaging is for extensions from the store: the record says so, with the identifier Debian's
    # host allows.
    [ -n "${3:-}" ] && python3 - "$out/$name/data/org.quenmar.Quenmar/WebExtensions/installed.json" "$3" <<'PY'
import json, sys
records = json.load(open(sys.argv[1]))
records[0]["storeIdentifier"] = sys.argv[2]
json.dump(records, open(sys.argv[1], "w"))
PY
    start_program "$name" || return 1
    sleep "${WARMUP:-20}"
    # A first start may put a welcome page in front; that tab goes so the popup speaks of the login page.
    if [ "$(xdotool getwindowname "$window" 2>/dev/null)" != "Login page" ]; then
        xdotool windowactivate --sync "$window" key ctrl+w 2>/dev/null
        sleep 3
    fi
    window_corner
    # Browserpass: its first connection to the host asks once per run; an untimed open lets it ask, and
    # the question is answered with its default button, Allow.
    if [ -n "${3:-}" ]; then
        xdotool mousemove $((origin_x + 245)) $((origin_y + 577)) click 1
        sleep 2
        xdotool mousemove $((origin_x + 241)) $((origin_y + 735)) click 1
        local question=
        for _ in $(seq 20); do
            question=$(xdotool search --onlyvisible --name "connect to an app" 2>/dev/null | head -1)
            [ -n "$question" ] && break
            sleep 1
        done
        [ -n "$question" ] && xdotool windowactivate --sync "$question" key Return 2>/dev/null
        sleep 3
        xdotool windowactivate --sync "$window" key Escape 2>/dev/null
        sleep 2
    fi
    local times=() t
    for n in $(seq "$opens"); do
        t=$(open_and_time "$name" "$n")
        times+=("$t")
    done
    stop_program
    say "$name: ${times[*]} s; median $(printf '%s\n' "${times[@]}" | median) s"
}

say "page: $page   output: $out   display: $display"
wanted=${ONLY:-browserpass privacy-badger ublock-origin}
for name in $wanted; do
    case $name in
        browserpass) setup_pass && measure browserpass "$browserpass" klfoddkbhleoaabpmiigbmpbjfljimgb ;;
        privacy-badger) measure privacy-badger "$badger" ;;
        ublock-origin) measure ublock-origin "$ublock" ;;
        *) say "unknown extension: $name" ;;
    esac
done
say "last captures of each popup: $out/*-popup-*.png"
