#!/bin/bash
# Installs Debian's uBlock Origin and Privacy Badger through the program's own install code
# (BrowserExtensions::installPackage, as Settings → Extensions → "Install from a file..." uses it), then
# checks in the real program under Xvfb that uBlock Origin hides three ad elements of a loopback page and
# that both action popups render their content. Not run by CI: it needs the packages
# webext-ublock-origin-chromium and webext-privacy-badger, and Xvfb, openbox, xdotool, ImageMagick, zip.
#
# Usage: tests/manual/check-real-extensions.sh [BUILD-FOLDER] [OUTPUT-FOLDER]
# Screenshots land in OUTPUT-FOLDER (default: a new temporary folder); the exit status is 0 when every
# check passed.
set -u
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$(mktemp -d /tmp/quenmar-real-extensions.XXXXXX)}")
program="$build/Quenmar.app/Contents/MacOS/quenmar"
installer="$build/tests/quenmar_extension_install_helper"
ublock=/usr/share/chromium/extensions/ublock-origin
badger=/usr/share/webext/privacy-badger
mkdir -p "$out"
failures=0
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; }
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
. "$(dirname "$0")/program-steps.sh"
check() {  # check NAME CONDITION-RESULT DETAIL
    if [ "$2" = 0 ]; then say "PASS $1 ($3)"; else say "FAIL $1 ($3)"; failures=$((failures + 1)); fi
}
for needed in "$program" "$installer" "$ublock/manifest.json" "$badger/manifest.json"; do
    [ -e "$needed" ] || { say "missing: $needed"; exit 2; }
done
for tool in Xvfb openbox xdotool import convert zip python3 dbus-run-session; do
    command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 2; }
done

# The page: three elements EasyList hides everywhere. It is served from 127.0.0.2 because EasyList turns
# generic hiding off for 127.0.0.1 and localhost.
site="$out/site"
mkdir -p "$site"
cat > "$site/ads.html" <<'HTML'
<!doctype html><html><head><title>Ad page</title></head><body style="margin:0;background:#fff">
<h1>Loopback page</h1>
<ins class="adsbygoogle" data-ad-client="ca-pub-0000" style="display:block;width:300px;height:60px;background:#ff0000"></ins>
<div id="banner-ad" style="width:300px;height:60px;background:#00ff00"></div>
<div class="ad-slot" style="width:300px;height:60px;background:#0000ff"></div>
<p>Real content</p>
</body></html>
HTML
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.2 --directory "$site" >"$out/http.log" 2>&1 &
pids+=($!)
page="http://127.0.0.2:$port/ads.html"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display

# Counts the pixels of one pure colour ("#ff0000") in a screenshot.
count_colour() { convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h)]' info:; }
ad_pixels() { echo $(( $(count_colour "$1" '#ff0000') + $(count_colour "$1" '#00ff00') + $(count_colour "$1" '#0000ff') )); }

# start_program PROFILE: launches the program on the page with its own data folders; sets $program_pid.
start_program() {
    local profile="$out/$1"
    mkdir -p "$profile"
    HOME=$profile XDG_DATA_HOME=$profile/data XDG_CONFIG_HOME=$profile/config XDG_CACHE_HOME=$profile/cache \
        dbus-run-session -- "$program" "$page" >"$profile.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    await_window "Ad page" "$profile.log" || return 1
    sleep 2
}
stop_program() { kill_program "Ad page"; }
# open_popup NAME: the extensions button, then the only extension's "Open Extension".
open_popup() {
    xdotool mousemove $((origin_x + 245)) $((origin_y + 577)) click 1
    sleep 2
    xdotool mousemove $((origin_x + 241)) $((origin_y + 735)) click 1
    sleep 6
    import -window root "$out/$1-popup.png"
}
# Distinct colours in an area of a screenshot (WIDTHxHEIGHT+X+Y from the window's corner): a blank area
# has one or two.
colours_in() { convert "$1" -crop "$2x$3+$((origin_x + $4))+$((origin_y + $5))" +repage -format '%k' info:; }
popup_colours() { colours_in "$1" 440 420 14 130; }

say "page: $page   output: $out"

# Before: the page without extensions.
start_program before || exit 1
import -window root "$out/before.png"
before=$(ad_pixels "$out/before.png")
check "the ad elements show without extensions" "$([ "$before" -gt 10000 ]; echo $?)" "$before ad pixels"
stop_program

# uBlock Origin: its lists load at first start; the page is reloaded until the elements are gone.
install_package ublock "$ublock" ublock-origin || { say "uBlock Origin did not install: $(cat "$out/ublock-origin-install.log")"; exit 1; }
start_program ublock || exit 1
after=-1
for attempt in $(seq 24); do
    xdotool windowactivate --sync "$window" key ctrl+r 2>/dev/null
    sleep 5
    import -window root "$out/after.png"
    after=$(ad_pixels "$out/after.png")
    [ "$after" -eq 0 ] && break
done
check "uBlock Origin hides the three ad elements" "$([ "$after" -eq 0 ]; echo $?)" "$after ad pixels left after $((attempt * 5)) s"
open_popup ublock-origin
colours=$(popup_colours "$out/ublock-origin-popup.png")
check "uBlock Origin's popup renders its content" "$([ "$colours" -gt 40 ]; echo $?)" "$colours colours"
stop_program

# Privacy Badger.
install_package badger "$badger" privacy-badger || { say "Privacy Badger did not install: $(cat "$out/privacy-badger-install.log")"; exit 1; }
start_program badger || exit 1
# Its first start opens its welcome page in front; that tab is closed so the popup speaks of the ad page.
for _ in $(seq 30); do
    [ "$(xdotool getwindowname "$window" 2>/dev/null)" != "Ad page" ] && break
    sleep 1
done
if [ "$(xdotool getwindowname "$window" 2>/dev/null)" != "Ad page" ]; then
    xdotool windowactivate --sync "$window" key ctrl+w 2>/dev/null
    sleep 3
fi
open_popup privacy-badger
colours=$(popup_colours "$out/privacy-badger-popup.png")
check "Privacy Badger's popup renders its content" "$([ "$colours" -gt 40 ]; echo $?)" "$colours colours"
# Its first popup shows a welcome note over the rest; its close button uncovers the page's section.
xdotool mousemove $((origin_x + 423)) $((origin_y + 174)) click 1
sleep 2
import -window root "$out/privacy-badger-popup-trackers.png"
# Between its header and its buttons: the page's trackers, or the words saying there are none.
colours=$(colours_in "$out/privacy-badger-popup-trackers.png" 400 70 45 196)
check "Privacy Badger's popup fills its tracker area" "$([ "$colours" -gt 10 ]; echo $?)" "$colours colours"
stop_program

say "screenshots: $out/before.png $out/after.png $out/ublock-origin-popup.png $out/privacy-badger-popup.png $out/privacy-badger-popup-trackers.png"
[ "$failures" -eq 0 ]
