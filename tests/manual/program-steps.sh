# Steps the manual checks share; sourced by them. They expect $out, $installer, $program_pid and say().

# await_window TITLE LOG: waits up to a minute for a visible window whose title holds TITLE, or else the program's
# only window (an extension's first-run tab can be selected at once and retitle it); sets $window and, once the
# window manager has placed it, the window's corner $origin_x and $origin_y.
await_window() {
    window=
    for _ in $(seq 60); do
        window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$window" ] && break
        if [ "$(xdotool search --onlyvisible --classname '^quenmar$' 2>/dev/null | wc -l)" = 1 ]; then
            window=$(xdotool search --onlyvisible --classname '^quenmar$')
            break
        fi
        sleep 1
    done
    [ -n "$window" ] || { say "the program showed no window; see $2"; return 1; }
    window_corner
}

# window_corner: activates $window and reads its corner again, once the window manager has placed it.
window_corner() {
    xdotool windowactivate --sync "$window" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$window")"
    origin_x=$X
    origin_y=$Y
}

# kill_program TITLE: the program runs inside its own session bus: both end, and its window (titled TITLE) is
# gone before the next start.
kill_program() {
    local child
    for child in $(pgrep -P "$program_pid"); do kill "$child" 2>/dev/null; done
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
    for _ in $(seq 30); do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && break
        sleep 1
    done
}

# install_package PROFILE FOLDER NAME: installs the extension in FOLDER into the profile through the program's
# own install code, as a ZIP archive (the package folders link some files from elsewhere; the archive holds
# what the links name).
install_package() {
    local store="$out/$1/data/org.quenmar.Quenmar/WebExtensions"
    mkdir -p "$store"
    (cd "$2" && zip -q -X -r "$out/$3.zip" .)
    "$installer" "$store" "$out/$3.zip" 1 >"$out/$3-install.log" 2>&1
}
