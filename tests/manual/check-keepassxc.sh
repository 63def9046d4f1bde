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
# It also takes the road a user takes: a plain login page (a field named "username" and a password field,
# no ids, no form) open while the connection is made, filled by the extension's own triggers without a
# reload (the icon in the field, Alt+Shift+U, the popup's list of logins), no second association asked, and
# a second run of the program that fills again with the association it kept. The proxy is started
# through a wrapper that logs the action of every native message each way.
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
. "$(dirname "$0")/program-steps.sh"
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
# The fields at the same places, so the same clicks reach them; nothing but a name and a type to go by.
PLAIN = b"""<!doctype html><html><head><title>Login page plain</title></head><body>
<h1>Sign in</h1>
<div>
<p><label>User <input name="username"></label></p>
<p><label>Password <input type="password"></label></p>
<p><button>Sign in</button></p>
</div>
<script>
let last = "";
setInterval(() => {
  const now = JSON.stringify({user: document.querySelector("input[name=username]").value,
                              pass: document.querySelector("input[type=password]").value, page: "plain"});
  if (now === last) return;
  last = now;
  fetch("/fields", {method: "POST", body: now});
}, 300);
</script>
</body></html>"""
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PLAIN if self.path.startswith("/plain") else PAGE
        self.send_response(200); self.send_header("Content-Type", "text/html"); self.end_headers(); self.wfile.write(body)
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
# The proxy behind a wrapper that logs "TIME to|from ACTION BYTES [error CODE]" for every message.
messages="$out/native-messages.log"
: >"$messages"
cat > "$out/logging-proxy" <<PROXY
#!/usr/bin/python3
import json, struct, subprocess, sys, threading, time
log = open("$messages", "a")
lock = threading.Lock()
proxy = subprocess.Popen(["/usr/bin/keepassxc-proxy"] + sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def pump(source, sink, direction):
    while True:
        head = source.read(4)
        if len(head) < 4:
            break
        body = source.read(struct.unpack("=I", head)[0])
        try:
            message = json.loads(body)
            note = "%s %d%s" % (message.get("action"), len(body), " error %s" % message["errorCode"] if "errorCode" in message else "")
        except ValueError:
            note = "unreadable %d" % len(body)
        with lock:
            log.write("%.3f %s %s\\n" % (time.time(), direction, note))
            log.flush()
        sink.write(head + body)
        sink.flush()
    sink.close()
threading.Thread(target=pump, args=(proxy.stdout, sys.stdout.buffer, "from"), daemon=True).start()
pump(sys.stdin.buffer, proxy.stdin, "to")
proxy.wait()
PROXY
chmod +x "$out/logging-proxy"
# Host manifests are looked up under ~/.config whatever XDG_CONFIG_HOME says.
hosts="$HOME/.config/quenmar/NativeMessagingHosts"
mkdir -p "$hosts"
cat > "$hosts/org.keepassxc.keepassxc_browser.json" <<JSON
{"name": "org.keepassxc.keepassxc_browser", "description": "KeePassXC integration with native messaging support",
 "path": "$out/logging-proxy", "type": "stdio", "allowed_origins": ["chrome-extension://$identifier/"]}
JSON
say "page: $page   extension: $identifier   output: $out"
plain="${page}plain"

# start_program ADDRESS: the program on the address, its window found; sets $window and the window's origin.
start_program() {
    dbus-run-session -- "$program" "$1" >>"$out/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    await_window "Login page" "$out/program.log" || exit 1
    sleep 3
}
# stop_program: quits the program the way the system asks it to, and waits until it has gone.
stop_program() {
    local quenmar
    quenmar=$(pgrep -P "$program_pid" -x quenmar | head -1)
    [ -n "$quenmar" ] && kill -TERM "$quenmar"
    for _ in $(seq 30); do kill -0 "$program_pid" 2>/dev/null || break; sleep 1; done
    kill -0 "$program_pid" 2>/dev/null && kill "$program_pid"
    sleep 2
}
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
associations_asked() { grep -c ' to associate ' "$messages"; }
# give_consent NAME: answers the program's question before it starts KeePassXC's proxy; checks it was asked.
give_consent() {
    find_window "Allow KeePassXC-Browser to connect" 30
    check "$1" "$([ -n "$found" ]; echo $?)" "window ${found:-none}"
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
}
# wait_filled FROM: sets $filled when the page saw the entry's user name and password after line FROM of
# the fields log.
wait_filled() {
    filled=
    for _ in $(seq 20); do
        tail -n +"$(($1 + 1))" "$out/fields.log" | grep -q '"user":"alice","pass":"s3cret"' && { filled=yes; break; }
        sleep 1
    done
}
fields_seen() { wc -l <"$out/fields.log"; }
last_fields() { tail -1 "$out/fields.log"; }
# fill_login NAME: clicks the user name field and the extension's icon in it; sets $filled.
fill_login() {
    local from
    from=$(fields_seen)
    click_at 410 122
    sleep 2
    click_at 491 123
    wait_filled "$from"
    import -window root "$out/$1.png"
}
# clear_fields: empties both fields by keyboard, the way a user would.
clear_fields() {
    click_at 410 122
    sleep 1
    xdotool key ctrl+a BackSpace Tab
    sleep 0.5
    xdotool key ctrl+a BackSpace
    sleep 2
}

# The first session starts on the plain page, which stays open, unreloaded, through the connection.
start_program "$plain"
import -window root "$out/page.png"

# The extension connects at start; the program asks once whether it may start the app.
give_consent "the program asks before starting KeePassXC's proxy"
check "one proxy process runs after the consent" "$([ "$(hosts_running)" -eq 1 ]; echo $?)" "$(hosts_running) running"

# The key exchange of the first session: the popup offers "Connect" instead of an error.
open_popup popup-first
click_at 419 280
find_window "New key association request" 30
check "KeePassXC asks a name for the connection" "$([ -n "$found" ]; echo $?)" "window ${found:-none}"
import -window root "$out/association.png"
if [ -n "$found" ]; then
    # As a person answers it: a click on KeePassXC's dialog, which puts the program's popup away, then the name.
    eval "$(xdotool getwindowgeometry --shell "$found")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 30)) click 1
    sleep 1
    xdotool windowactivate --sync "$found" 2>/dev/null
    sleep 1
    xdotool type --delay 60 quenmar-check
    sleep 1
    import -window root "$out/association-named.png"
    xdotool key Return
    sleep 3
fi
associated_at=$(date +%s)
# After the association the popup may ask for a reload once; its button is pressed when it shows.
open_popup popup-associated
click_at 423 434
sleep 4
import -window root "$out/popup-connected.png"
xdotool key Escape
check "one proxy process runs after the association" "$([ "$(hosts_running)" -eq 1 ]; echo $?)" "$(hosts_running) running"

# The plain page, as it was before the connection: the extension's own triggers fill it.
fill_login plain-filled-by-icon
check "KeePassXC-Browser fills a plain page from its icon without a reload" "$([ -n "$filled" ]; echo $?)" "page saw: $(last_fields)"
clear_fields
from=$(fields_seen)
click_at 410 122
sleep 1
xdotool key alt+shift+u
wait_filled "$from"
import -window root "$out/plain-filled-by-command.png"
check "KeePassXC-Browser fills a plain page on Alt+Shift+U" "$([ -n "$filled" ]; echo $?)" "page saw: $(last_fields)"
# The popup lists the login it found for the page; choosing it fills the fields.
clear_fields
from=$(fields_seen)
open_popup popup-logins
click_at 240 270
wait_filled "$from"
import -window root "$out/plain-filled-from-popup.png"
check "the popup lists the login and fills it" "$([ -n "$filled" ]; echo $?)" "page saw: $(last_fields)"
xdotool key Escape

# The login page at an address the extension has not asked about yet, then reloaded: the extension
# forgets its earlier answer for the address only when the reload is reported as one.
xdotool windowactivate --sync "$window" key ctrl+l 2>/dev/null
sleep 1
xdotool type --delay 40 "$page"
xdotool key Return
sleep 5
fill_login filled
check "KeePassXC-Browser fills the login in the first session" "$([ -n "$filled" ]; echo $?)" "page saw: $(last_fields)"
xdotool windowactivate --sync "$window" key ctrl+r 2>/dev/null
sleep 5
fill_login filled-after-reload
check "KeePassXC-Browser fills the login after a reload" "$([ -n "$filled" ]; echo $?)" "page saw: $(last_fields)"

# Half a minute after the association, nothing asked for another one.
while [ $(($(date +%s) - associated_at)) -lt 35 ]; do sleep 1; done
find_window "New key association request" 1
check "KeePassXC is asked to associate once in the first session" "$([ -z "$found" ] && [ "$(associations_asked)" -eq 1 ]; echo $?)" \
    "$(associations_asked) association requests, window ${found:-none}"

# A second run: the association kept in the extension's storage is used again, on the plain page as the
# program opens it, without a reload.
stop_program
check "the program quit with its proxy" "$([ "$(hosts_running)" -eq 0 ]; echo $?)" "$(hosts_running) running"
start_program "${plain}?second"
give_consent "the program asks again before starting KeePassXC's proxy in a second run"
fill_login second-run-filled
check "KeePassXC-Browser fills the plain page in a second run" "$([ -n "$filled" ]; echo $?)" "page saw: $(last_fields)"
# The list of logins the extension shows under the user name field: choosing its entry fills the page.
clear_fields
from=$(fields_seen)
click_at 410 122
sleep 2
click_at 370 147
wait_filled "$from"
import -window root "$out/second-run-filled-from-list.png"
check "KeePassXC-Browser fills the plain page from its list under the field in a second run" "$([ -n "$filled" ]; echo $?)" \
    "page saw: $(last_fields)"
find_window "New key association request" 1
check "no new association in the second run" "$([ -z "$found" ] && [ "$(associations_asked)" -eq 1 ]; echo $?)" \
    "$(associations_asked) association requests in all, window ${found:-none}"

say "native messages: $messages"
say "screenshots: $out/consent.png $out/popup-first.png $out/association-named.png $out/popup-connected.png $out/plain-filled-by-icon.png $out/popup-logins.png $out/filled.png $out/second-run-filled.png $out/second-run-filled-from-list.png"
[ "$failures" -eq 0 ]
