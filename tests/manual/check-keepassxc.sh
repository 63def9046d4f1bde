#!/bin/bash
# Checks in the real program under Xvfb that Debian's KeePassXC-Browser fills a login from a running
# KeePassXC on a loopback page in the first session: a database with one entry, KeePassXC unlocked with
# browser integration on, its proxy allowed for the extension, the extension installed through the
# program's own install code, the program's consent to start the proxy given, the extension connected from
# its popup (KeePassXC's name dialog answered), and the page's fields filled by the extension's icon in the
# user name field, after a reload and at a new address. The page posts its fields to the loopback server,
# which logs them. Not run by CI: it needs the packages keepassxc and webext-keepassxc-browser, and
# Xvfb, openbox, xdotool, ImageMagick, zip.
#
# Native messaging belongs to store installs; the store road needs a signed package, so the record the
# install code wrote is marked with the store identifier the extension's own key gives, as a store
# install would have marked it.
#
# Usage: tests/manual/check-keepassxc.sh [BUILD-FOLDER] [OUTPUT-FOLDER]
# Screenshots land in OUTPUT-FOLDER (default: a new temporary folder); the exit status is 0 when every
# check passed.
set -u
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$(mktemp -d /tmp/quenmar-keepassxc.XXXXXX)}")
program="$build/Quenmar.app/Contents/MacOS/quenmar"
installer="$build/tests/quenmar_extension_install_helper"
extension=/usr/share/webext/keepassxc-browser
mkdir -p "$out"
failures=0
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; }
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
check() {  # check NAME CONDITION-RESULT DETAIL
    if [ "$2" = 0 ]; then say "PASS $1 ($3)"; else say "FAIL $1 ($3)"; failures=$((failures + 1)); fi
}
for needed in "$program" "$installer" "$extension/manifest.json" /usr/bin/keepassxc /usr/bin/keepassxc-proxy; do
    [ -e "$needed" ] || { say "missing: $needed"; exit 2; }
done
for tool in Xvfb openbox xdotool import zip python3 dbus-run-session keepassxc-cli; do
    command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 2; }
done

# One home for KeePassXC and the program: the proxy finds KeePassXC's socket under the same runtime folder.
profile="$out/profile"
mkdir -p "$profile/config" "$profile/data" "$profile/cache" "$profile/runtime"
chmod 700 "$profile/runtime"
export HOME=$profile XDG_DATA_HOME=$profile/data XDG_CONFIG_HOME=$profile/config XDG_CACHE_HOME=$profile/cache
export XDG_RUNTIME_DIR=$profile/runtime

# The login page; its script posts the fields whenever they change.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
page="http://127.0.0.1:$port/"
cat > "$out/server.py" <<'PY'
import http.server, sys
PAGE = b"""<!doctype html><html><head><title>Login page</title></head><body>
<h1>Sign in</h1>
<form action="/signin" method="post">
<p><label>User <input type="text" id="user" name="username" autocomplete="username"></label></p>
<p><label>Password <input type="password" id="pass" name="password" autocomplete="current-password"></label></p>
<p><button type="submit">Sign in</button></p>
</form>
<script>
let last = "";
setInterval(() => {
  const now = JSON.stringify({user: document.getElementById("user").value, pass: document.getElementById("pass").value});
  if (now === last) return;
  last = now;
  fetch("/fields", {method: "POST", body: now});
}, 300);
</script>
</body></html>"""
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Type", "text/html"); self.end_headers(); self.wfile.write(PAGE)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        print("FIELDS " + body.decode(), flush=True)
        self.send_response(204); self.end_headers()
    def log_message(self, *args): pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
PY
python3 "$out/server.py" "$port" >"$out/fields.log" 2>&1 &
pids+=($!)

# The database: one entry for the page.
database="$out/db.kdbx"
printf 'dbpass\ndbpass\n' | keepassxc-cli db-create -q -p "$database" >"$out/keepassxc-cli.log" 2>&1
printf 'dbpass\ns3cret\n' | keepassxc-cli add -q -u alice --url "$page" -p "$database" Login >>"$out/keepassxc-cli.log" 2>&1 \
    || { say "the database was not made: $(cat "$out/keepassxc-cli.log")"; exit 1; }

# Browser integration on, for Chromium-like browsers, with no first-start questions; access to the entry
# is allowed without asking, so the only dialog is the connection's name.
mkdir -p "$profile/config/keepassxc"
cat > "$profile/config/keepassxc/keepassxc.ini" <<'INI'
[General]
ConfigVersion=2
UpdateCheckMessageShown=true

[GUI]
CheckForUpdates=false
ApplicationTheme=classic

[Browser]
Enabled=true
SupportBrowserChromium=true
AlwaysAllowAccess=true
UpdateBinaryPath=false
INI

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=$display
openbox >/dev/null 2>&1 &
pids+=($!)

echo dbpass | keepassxc --pw-stdin "$database" >"$out/keepassxc.log" 2>&1 &
keepassxc_pid=$!
pids+=($keepassxc_pid)
for _ in $(seq 60); do
    socket=$(find "$profile/runtime" /tmp -maxdepth 3 -name 'org.keepassxc.KeePassXC.BrowserServer' -user "$(id -u)" -newer "$database" 2>/dev/null | head -1)
    [ -n "$socket" ] && break
    sleep 1
done
check "KeePassXC listens for browsers" "$([ -n "$socket" ]; echo $?)" "${socket:-no socket}"

# The extension through the program's install code, marked as the store would mark it, and the proxy
# allowed for the identifier the extension's key gives.
store="$profile/data/org.quenmar.Quenmar/WebExtensions"
mkdir -p "$store"
(cd "$extension" && zip -q -X -r "$out/keepassxc-browser.zip" .)
"$installer" "$store" "$out/keepassxc-browser.zip" 1 >"$out/install.log" 2>&1 \
    || { say "KeePassXC-Browser did not install: $(cat "$out/install.log")"; exit 1; }
identifier=$(python3 - "$extension/manifest.json" "$store/installed.json" <<'PY'
import base64, hashlib, json, sys
key = json.load(open(sys.argv[1]))["key"]
digest = hashlib.sha256(base64.b64decode(key)).hexdigest()[:32]
identifier = "".join(chr(ord("a") + int(c, 16)) for c in digest)
records = json.load(open(sys.argv[2]))
for record in records:
    record["storeIdentifier"] = identifier
json.dump(records, open(sys.argv[2], "w"))
print(identifier)
PY
)
# Host manifests are looked up under ~/.config whatever XDG_CONFIG_HOME says.
hosts="$HOME/.config/quenmar/NativeMessagingHosts"
mkdir -p "$hosts"
cat > "$hosts/org.keepassxc.keepassxc_browser.json" <<JSON
{"name": "org.keepassxc.keepassxc_browser", "description": "KeePassXC integration with native messaging support",
 "path": "/usr/bin/keepassxc-proxy", "type": "stdio", "allowed_origins": ["chrome-extension://$identifier/"]}
JSON
say "page: $page   extension: $identifier   output: $out"

dbus-run-session -- "$program" "$page" >"$out/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
for _ in $(seq 60); do
    window=$(xdotool search --onlyvisible --name "Login page" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 1
done
[ -n "$window" ] || { say "the program showed no window; see $out/program.log"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$window")"
origin_x=$X
origin_y=$Y
sleep 3
import -window root "$out/page.png"

# Clicks at a place inside the program's window.
click_at() { xdotool mousemove $((origin_x + $1)) $((origin_y + $2)) click 1; }
# open_popup NAME: the extensions button, then the only extension's "Open Extension".
open_popup() {
    xdotool windowactivate --sync "$window" 2>/dev/null
    click_at 245 577
    sleep 2
    click_at 241 457
    sleep 5
    import -window root "$out/$1.png"
}
# find_window NAME SECONDS: the first visible window whose title holds NAME; sets $found.
find_window() {
    found=
    for _ in $(seq "$2"); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$found" ] && return 0
        sleep 1
    done
    return 1
}
hosts_running() { pgrep -u "$(id -u)" -x keepassxc-proxy | wc -l; }

# The extension connects at start; the program asks once whether it may start the app.
find_window "Allow KeePassXC-Browser to connect" 30
check "the program asks before starting KeePassXC's proxy" "$([ -n "$found" ]; echo $?)" "window ${found:-none}"
if [ -n "$found" ]; then
    import -window root "$out/consent.png"
    eval "$(xdotool getwindowgeometry --shell "$found")"
    xdotool windowactivate --sync "$found" 2>/dev/null
    xdotool mousemove $((X + 150)) $((Y + 120))
    sleep 0.5
    xdotool click 1
fi
for _ in $(seq 20); do [ "$(hosts_running)" -ge 1 ] && break; sleep 1; done
sleep 3
check "one proxy process runs after the consent" "$([ "$(hosts_running)" -eq 1 ]; echo $?)" "$(hosts_running) running"

# The key exchange of the first session: the popup offers "Connect" instead of an error.
open_popup popup-first
click_at 419 280
find_window "New key association request" 30
check "KeePassXC asks a name for the connection" "$([ -n "$found" ]; echo $?)" "window ${found:-none}"
import -window root "$out/association.png"
if [ -n "$found" ]; then
    xdotool key Escape
    sleep 1
    xdotool windowactivate --sync "$found" 2>/dev/null
    sleep 1
    xdotool type --delay 60 quenmar-check
    sleep 1
    import -window root "$out/association-named.png"
    xdotool key Return
    sleep 3
fi
# After the association the popup may ask for a reload once; its button is pressed when it shows.
open_popup popup-associated
click_at 423 434
sleep 4
import -window root "$out/popup-connected.png"
xdotool key Escape
check "one proxy process runs after the association" "$([ "$(hosts_running)" -eq 1 ]; echo $?)" "$(hosts_running) running"

# fill_login NAME: clicks the user name field and the extension's icon in it; sets $filled when the page
# saw the entry's user name and password.
fill_login() {
    click_at 410 122
    sleep 2
    click_at 491 123
    filled=
    for _ in $(seq 20); do
        grep -q '"user":"alice","pass":"s3cret"' "$out/fields.log" && { filled=yes; break; }
        sleep 1
    done
    import -window root "$out/$1.png"
}
# The page reloaded: the extension marks the user name field; its icon fills the login. The extension
# forgets its earlier (empty) answer for the address only when the reload is reported as one.
xdotool windowactivate --sync "$window" key ctrl+r 2>/dev/null
sleep 5
fill_login filled-after-reload
check "KeePassXC-Browser fills the login after a reload" "$([ -n "$filled" ]; echo $?)" "page saw: $(tail -1 "$out/fields.log")"
# The page opened at an address the extension has not asked about yet.
xdotool windowactivate --sync "$window" key ctrl+l 2>/dev/null
sleep 1
xdotool type --delay 40 "${page}?again"
xdotool key Return
sleep 5
fill_login filled
check "KeePassXC-Browser fills the login in the first session" "$([ -n "$filled" ]; echo $?)" "page saw: $(tail -1 "$out/fields.log")"

say "screenshots: $out/consent.png $out/popup-first.png $out/association-named.png $out/popup-connected.png $out/filled-after-reload.png $out/filled.png"
[ "$failures" -eq 0 ]
