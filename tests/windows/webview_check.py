#!/usr/bin/env python3
"""Checks what the program did under the WebView2 stand-in against the answers expected.

  webview_check.py scenario <records.jsonl> <dist dir> <program log>
  webview_check.py failure <records.jsonl> <program log> <exit code or "running"> <case>
  webview_check.py failure-cases
  webview_check.py second-launch <records.jsonl> <the later launch's exit code>

Prints one line per difference and ends with 1 when there is any."""
import base64
import hashlib
import json
import os
import re
import sys
import urllib.parse

ORIGIN = "zelvon://localhost"
LABELS = ("main", "dashboard", "scratchpad")
MISSING = "the WebView2 runtime is not installed"

problems = []


def problem(text):
    problems.append(text)


def expect(what, got, want):
    if got != want:
        problem(f"{what}: got {got!r}, expected {want!r}")


def read_records(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                out.append(json.loads(line))
    return out


def fnv1a(data):
    h = 1469598103934665603
    for b in data:
        h ^= b
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


class Dist:
    def __init__(self, root):
        self.files = {}
        for folder, _, names in os.walk(root):
            for name in names:
                full = os.path.join(folder, name)
                key = "/" + os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, "rb") as f:
                    self.files[key] = f.read()
        self.script_hashes = sorted(
            "'sha256-" + base64.b64encode(hashlib.sha256(body).digest()).decode() + "'"
            for key, body in self.files.items() if key.endswith(".js"))

    def named(self):
        """Every file whose path the page, a style sheet or a script names."""
        texts = [body.decode("utf-8", "replace") for key, body in self.files.items()
                 if key.endswith((".html", ".css", ".js"))]
        out = set()
        for key in self.files:
            base = "./" + key.rsplit("/", 1)[1]
            if any(key in t for t in texts) or (key.startswith("/assets/") and any(base in t for t in texts)):
                out.add(key)
        return out

    def serve(self, path):
        """The key that answers a request's path, by the serving rules of the assets."""
        path = urllib.parse.unquote(path, errors="replace")
        if path.endswith("/"):
            path = path[:-1]
        path = path.lstrip("/") if path not in ("", "/") else ""
        key = "/" + (path or "index.html")
        for candidate in (key, key + ".html", key + "/index.html", "/index.html"):
            if candidate in self.files:
                return candidate
        return None


TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
         ".txt": "text/plain", ".png": "image/png", ".woff2": "application/font-woff"}


def expected_answer(dist, uri):
    """(status, content type, served key) for a request, or None where no answer is due."""
    parts = re.match(r"^([a-z]+://[^/?#]*)([^?#]*)", uri)
    if not parts or parts.group(1) != ORIGIN:
        return None
    path = parts.group(2)
    key = dist.serve(path)
    ext = os.path.splitext(key)[1]
    ctype = "image/svg+xml" if path.endswith(".svg") else TYPES[ext]
    return 200, ctype, key


def check_response(dist, r):
    what = f"run {r['run']}, {r['label']}, {r['uri']} ({r['why']})"
    want = expected_answer(dist, r["uri"])
    resp = r["response"]
    if want is None:
        expect(f"{what}: answer", resp, None)
        return
    if not isinstance(resp, dict):
        problem(f"{what}: no answer from the program ({resp!r})")
        return
    status, ctype, key = want
    headers = resp["headers"]
    expect(f"{what}: status", resp["status"], status)
    expect(f"{what}: content type", headers.get("Content-Type"), ctype)
    expect(f"{what}: length", resp["length"], len(dist.files[key]))
    expect(f"{what}: body", resp["fnv"], fnv1a(dist.files[key]))
    csp = headers.get("Content-Security-Policy")
    if key.endswith(".html"):
        if not csp:
            problem(f"{what}: no Content-Security-Policy header")
        else:
            script_src = next((d.split()[1:] for d in csp.split(";") if d.split()[:1] == ["script-src"]), None)
            if script_src is None or "'self'" not in script_src:
                problem(f"{what}: script-src lacks 'self': {csp}")
            else:
                missing = [h for h in dist.script_hashes if h not in script_src]
                if missing:
                    problem(f"{what}: script-src lacks the hashes {missing}")
    elif csp:
        problem(f"{what}: a policy header on a non-page answer")


# The probes that the stand-in makes besides page loads; their answers follow the same
# serving rules, and the last two are not the application's and get no answer.
PROBES = {"missing", "missing folder", "query and fragment", "percent-escape", "capitals", "foreign",
          "look-alike host"}

# Bridge calls: id -> (label, ok, test of the value or error)
CALLS = {
    1: ("main", True, lambda v: v == "0.1.8", "the application's version"),
    2: ("dashboard", True, lambda v: isinstance(v, list) and len(v) == 2, "the dock state"),
    3: ("main", False, lambda e: "no_such_command" in e, "a not-found error naming the command"),
    4: ("main", False, lambda e: isinstance(e, str) and e != "", "a refusal"),
    100: ("main", True, lambda v: v is None, "null"),
    101: ("main", True, lambda v: v is None, "null"),
    102: ("main", True, lambda v: v is None, "null"),
    103: ("main", True, lambda v: v is None, "null"),
}
for i in range(10, 15):  # foreign, look-alike, other port, user information, blank page
    CALLS[i] = ("main", False, lambda e: "not accepted" in e, "a refusal of the origin")

PERMISSIONS = {
    "microphone, own origin": "allow",
    "camera, own origin": "deny",
    "microphone, foreign": "deny",
    "microphone, look-alike host": "deny",
}
NAVIGATIONS = {"away from the application": True, "to a look-alike host": True, "to about:blank": True, "a clicked link away": True}

SETTINGS = {"AreDevToolsEnabled": False, "AreDefaultContextMenusEnabled": False,
            "AreBrowserAcceleratorKeysEnabled": False, "IsStatusBarEnabled": False, "IsZoomControlEnabled": False,
            "IsScriptEnabled": True, "IsWebMessageEnabled": True}
BACKGROUNDS = {"main": [0, 0, 0, 0], "dashboard": None, "scratchpad": [0, 0, 0, 0]}
SCHEMES = [{"scheme": "zelvon", "secure": True, "authority": True, "allowed_origins": [ORIGIN]}]
HANDLERS = {"on_resource", "on_message", "on_permission", "on_process_failed", "on_navigation_starting",
            "on_navigation_completed", "on_new_window"}
STDERR_LINES = ['A link was not opened: opener|open_url not allowed for window "dashboard"',
                'A link was not opened: opener|open_url not allowed for window "scratchpad"',
                "WebView2 renderer for dashboard failed (1); reloading",
                "WebView2 renderer for scratchpad failed (2); reloading",
                "WebView2 renderer for main is unresponsive during a dictation; not reloaded",
                "WebView2 renderer for main failed (2); reloading",
                "WebView2 browser process exited; restarting Zelvon"]


def unexpected_uses(records):
    for r in records:
        if r["event"] == "unimplemented":
            problem(f"run {r['run']}: the program called {r['interface']} slot {r['slot']}, which the stand-in "
                    "does not implement")
        elif r["event"] == "no-interface":
            problem(f"run {r['run']}: the program asked {r['interface']} for {r['iid']}, which the stand-in lacks")


def check_start(records, run, held):
    env = [r for r in records if r["event"] == "environment-requested"]
    if len(env) != 1:
        problem(f"run {run}: {len(env)} environment requests instead of one")
        return
    e = env[0]
    expect(f"run {run}: browser folder", e["browser_folder"], None)
    folder, base = e["user_data_folder"] or "", e["local_app_data"]
    rest = folder[len(base) + 1:] if folder.lower().startswith(base.lower() + "\\") else ""
    if not base or not rest or "\\" in rest:
        problem(f"run {run}: user-data folder {folder!r} is not a folder of its own in {base!r}")
    expect(f"run {run}: custom schemes", (e["options"] or {}).get("schemes"), SCHEMES)
    requested = {r["label"]: r["held"] for r in records if r["event"] == "controller-requested"}
    expect(f"run {run}: controllers requested (label: held)", requested, {l: l in held for l in LABELS})
    for label in LABELS:
        mine = [r for r in records if r.get("label") == label]
        filters = [(r["uri"], r["context"]) for r in mine if r["event"] == "filter"]
        expect(f"run {run}, {label}: resource filters", filters, [(ORIGIN + "/*", 0)])
        kinds = {r["kind"] for r in mine if r["event"] == "handler"}
        if not HANDLERS <= kinds:
            problem(f"run {run}, {label}: handlers missing: {sorted(HANDLERS - kinds)}")
        navs = [r for r in mine if r["event"] == "navigate"]
        if len(navs) != 1:
            problem(f"run {run}, {label}: {len(navs)} navigations instead of one")
            continue
        expect(f"run {run}, {label}: first address", navs[0]["uri"], ORIGIN + "/index.html")
        if navs[0]["scripts"] < 1:
            problem(f"run {run}, {label}: navigated before the bridge script was added")
        doc = next((r for r in mine if r["event"] == "document" and r["why"] == "navigate"), None)
        if not doc:
            problem(f"run {run}, {label}: its page never loaded")
            continue
        bridges = [s for s in doc["scripts"] if "__ZELVON_IPC__" in s]
        if len(bridges) != 1 or f'label: "{label}"' not in bridges[0]:
            problem(f"run {run}, {label}: the document's scripts hold no bridge for {label}, or several")
        for name, want in SETTINGS.items():
            expect(f"run {run}, {label}: setting {name}", doc["settings"].get(name), want)
        expect(f"run {run}, {label}: default background (ARGB)", doc["background"], BACKGROUNDS[label])
        expect(f"run {run}, {label}: the view visible as its window is shown", doc["visible"], doc["window_shown"])
        expect(f"run {run}, {label}: bounds (the window's client area)", doc["bounds"], doc["client"])
        if not any(r["event"] == "loaded" and r["success"] for r in mine):
            problem(f"run {run}, {label}: no load completed")


def check_scenario(records_path, dist_root, log_path):
    dist = Dist(dist_root)
    records = read_records(records_path)
    log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    unexpected_uses(records)
    run1 = [r for r in records if r["run"] == 1]
    run2 = [r for r in records if r["run"] == 2]
    if any(r["run"] > 2 for r in records):
        problem("the program started more than twice")
    check_start(run1, 1, {"dashboard", "scratchpad"})

    # Every page load asked for the document and all it names, each answered as served.
    named = dist.named()
    for r in records:
        if r["event"] == "resource":
            if r["why"] not in PROBES and not r["filtered"]:
                problem(f"run {r['run']}, {r['label']}: {r['uri']} does not match the resource filter")
            check_response(dist, r)
    for label in LABELS:
        asked = {urllib.parse.urlparse(r["uri"]).path for r in run1 if r["event"] == "resource"
                 and r["label"] == label and r["why"] not in PROBES}
        missing = sorted(k for k in named if k not in asked)
        if missing:
            problem(f"run 1, {label}: the pages name {missing} but the load never asked for them")
    probes = {r["why"] for r in run1 if r["event"] == "resource" and r["why"] in PROBES}
    expect("run 1: probes made", probes, PROBES)

    # Answers and events: all reach a page that can take them.
    posted = [r for r in run1 if r["event"] == "posted"]
    for r in posted:
        if not r["delivered"]:
            problem(f"run 1, {r['label']}: {r['message']} was posted while its page was {r['document']}; "
                    "the runtime drops it")
    answers = {}
    for r in posted:
        m = r["message"]
        if isinstance(m, dict) and m.get("kind") == "answer":
            answers.setdefault(m["id"], []).append((r["label"], m))
    for call_id, (label, ok, test, says) in CALLS.items():
        got = answers.get(call_id, [])
        if len(got) != 1:
            problem(f"run 1: call {call_id} was answered {len(got)} times")
            continue
        where, m = got[0]
        expect(f"run 1: call {call_id} answered to", where, label)
        expect(f"run 1: call {call_id} succeeded", m.get("ok"), ok)
        value = m.get("value") if ok else m.get("error")
        if m.get("ok") == ok and not test(value):
            problem(f"run 1: call {call_id} answered {value!r}, expected {says}")
    for label in LABELS:
        events = [r["message"] for r in posted if r["label"] == label and isinstance(r["message"], dict)
                  and r["message"].get("kind") == "event" and r["message"].get("event") == "zelvon://recording-state"]
        # The first sent before the page existed, the second while the dashboard reloaded.
        expect(f"run 1, {label}: recording-state events", [e.get("payload") for e in events],
               [{"status": "idle"}, {"status": "idle", "while": "dashboard reloads"}, {"status": "recording"},
                {"status": "idle"}])

    for r in run1:
        if r["event"] == "permission":
            expect(f"run 1: permission {r['case']}", r["state"], PERMISSIONS.get(r["case"]))
        elif r["event"] == "navigation":
            expect(f"run 1: navigation {r['case']} cancelled", r["cancelled"], NAVIGATIONS.get(r["case"]))
        elif r["event"] == "new-window":
            expect(f"run 1: new window for {r['uri']}: handled, window given",
                   (r["handled"], r["new_window"]), (True, False))
    expect("run 1: permission cases", sorted(r["case"] for r in run1 if r["event"] == "permission"),
           sorted(PERMISSIONS))
    expect("run 1: navigation cases", sorted(r["case"] for r in run1 if r["event"] == "navigation"),
           sorted(NAVIGATIONS))
    expect("run 1: new-window requests", len([r for r in run1 if r["event"] == "new-window"]), 2)

    # Process failures: renderers reloaded in the handler, a GPU failure ignored, the
    # browser's exit restarts at its first report.
    def reloads_in_handler(label, kind):
        at = next((i for i, r in enumerate(run1) if r["event"] == "process-failed" and r["label"] == label
                   and r["kind"] == kind), None)
        if at is None:
            problem(f"run 1: the stand-in never reported kind {kind} for {label}")
            return None
        end = next((i for i in range(at, len(run1)) if run1[i]["event"] == "process-failed-handled"), len(run1))
        return [r["label"] for r in run1[at:end] if r["event"] == "reload"]
    expect("run 1: reloads for a renderer exit of dashboard", reloads_in_handler("dashboard", 1), ["dashboard"])
    check_hangs(run1)
    expect("run 1: reloads for a GPU process exit of scratchpad", reloads_in_handler("scratchpad", 6), [])
    for label in ("dashboard", "main"):
        if not any(r["event"] == "loaded" and r["label"] == label and r["why"] == "reload" for r in run1):
            problem(f"run 1, {label}: the reloaded page never loaded")
    check_window_ops(run1)
    browser = [r["label"] for r in run1 if r["event"] == "process-failed" and r["kind"] == 0]
    expect("run 1: browser-process reports made before the process ended", browser, ["main"])
    if any(r["event"] == "not restarted" for r in run1):
        problem("run 1: the browser process's exit did not restart the program")
    for line in STDERR_LINES:
        if line not in log:
            problem(f"run 1: the standard error stream lacks {line!r}")

    # The new copy takes the single instance and loads its pages, once the old copy's browser
    # process has let go of the user-data folder.
    if not run2:
        problem("the restarted program never created its web views (it did not take the single instance?)")
    else:
        check_start(run2, 2, set())
        released = next((i for i, r in enumerate(records) if r["event"] == "browser-exited-raised" and r["run"] == 1), None)
        first2 = next(i for i, r in enumerate(records) if r["run"] == 2)
        if released is None:
            problem("run 1: BrowserProcessExited was never raised (no handler was waiting for it?)")
        elif first2 < released:
            problem("run 2 started before run 1's browser process had ended (BrowserProcessExited)")
        check_fails_again(run2, log)


def check_fails_again(run2, log):
    """A browser process that fails again soon after the restart ends the program."""
    done = next((r for r in run2 if r["event"] == "done"), None)
    if not done:
        problem("run 2: not every page loaded")
        return
    report = next((r for r in run2 if r["event"] == "process-failed" and r["kind"] == 0), None)
    if not report:
        problem("run 2: the stand-in never reported the browser process's second exit")
        return
    if report["ms"] - run2[0]["ms"] >= 60000:
        print("webview: note: run 2 took a minute to load its pages; the second exit restarts, as it should then")
        return
    if not any(r["event"] == "process-ended" for r in run2):
        problem("run 2: the program did not end after the browser process failed again")
    if FAILS_AGAIN not in log:
        problem(f"the standard error stream lacks {FAILS_AGAIN!r}")


FAILS_AGAIN = "WebView2 browser process exited again within a minute of restarting Zelvon; Zelvon ends instead of restarting"
HANG_BEFORE_RELOAD_MS = 15000


def check_hangs(run1):
    """A hung renderer is reloaded once reported for a while, and not while a dictation runs."""
    def reports(label):
        out = []
        for i, r in enumerate(run1):
            if r["event"] == "process-failed" and r["label"] == label and r["kind"] == 2:
                end = next((k for k in range(i, len(run1)) if run1[k]["event"] == "process-failed-handled"), len(run1))
                out.append((i, r["ms"], any(x["event"] == "reload" for x in run1[i:end])))
        return out
    scratch = reports("scratchpad")
    reloaded = [ms - scratch[0][1] for _, ms, reload in scratch if reload] if scratch else []
    if not scratch or len(reloaded) != 1 or not scratch[-1][2]:
        problem(f"run 1: the hung scratchpad was reloaded after {reloaded} ms of reports, expected once, at the last")
    elif reloaded[0] < HANG_BEFORE_RELOAD_MS:
        problem(f"run 1: the hung scratchpad was reloaded {reloaded[0]} ms after the first report")
    elif scratch[-2][1] - scratch[0][1] >= HANG_BEFORE_RELOAD_MS:
        problem("run 1: the hung scratchpad was not reloaded at the first report after 15 s")
    main = reports("main")
    ended = next((i for i, r in enumerate(run1) if r["event"] == "message" and r["case"] == "the dictation ends"), None)
    during = [m for m in main if ended is None or m[0] < ended]
    after = [m for m in main if ended is not None and m[0] > ended]
    if not during or during[-1][1] - during[0][1] < HANG_BEFORE_RELOAD_MS:
        problem(f"run 1: the pill's hang was not reported for 15 s during the dictation ({len(during)} reports)")
    if any(reload for _, _, reload in during):
        problem("run 1: the pill's hung page was reloaded during a dictation")
    if not after or not after[0][2]:
        problem("run 1: the pill's hung page was not reloaded at the first report after the dictation")


# What a user does to a window -> (the view told it is visible, whether moves were reported)
WINDOW_OPS = {"show": (True, None), "move": (True, True), "minimise": (False, None), "restore": (True, None),
              "move again": (True, True), "hide": (False, None)}


def check_window_ops(run1):
    ops = {r["op"]: r for r in run1 if r["event"] == "window-op"}
    expect("run 1: window operations", sorted(ops), sorted(WINDOW_OPS))
    for op, (visible, moved) in WINDOW_OPS.items():
        r = ops.get(op)
        if not r:
            continue
        expect(f"run 1: dashboard after {op}: the view visible", r["visible"], visible)
        expect(f"run 1: dashboard after {op}: the window shown", r["shown"], visible)
        if moved:
            expect(f"run 1: dashboard after {op}: move notices", r["move_notices"] > 0, True)


def check_second_launch(records_path, code):
    """A later launch while WebView2 is still starting hands over; the dashboard comes up."""
    records = read_records(records_path)
    unexpected_uses(records)
    expect("the later launch's exit code", code.strip(), "0")
    held = next((i for i, r in enumerate(records) if r["event"] == "environment-held"), None)
    if held is None:
        problem("the environment was never held")
    expect("environment requests (the later launch makes none)",
           len([r for r in records if r["event"] == "environment-requested"]), 1)
    done = next((r for r in records if r["event"] == "done"), None)
    if not done:
        problem("the pages never loaded")
    elif "dashboard" not in done["shown"]:
        problem(f"the dashboard is not shown once the windows exist (shown: {done['shown']})")


# Chosen failures: case -> (what the program must say, whether a missing runtime is the
# right explanation, whether the program ends)
FAILURES = {
    "version:0x80070002": ("the WebView2 runtime is not installed", True, True),
    "create:0x80070002": ("the WebView2 runtime is not installed", True, True),
    "create:0x80070005": ("WebView2 could not start: ", False, True),
    "created:0x8007139F": ("(os error 5023)", False, True),
    "created:0x80004005": ("(HRESULT 0x80004005)", False, True),
    "controller:0x80070005": ("Could not create the web view: ", False, False),
    "add_ProcessFailed:0x80004005": ("Could not watch WebView2 crashes: ", False, False),
}


def check_failure(records_path, log_path, code, case):
    log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    text, missing, ends = FAILURES[case]
    code = code.strip()
    if ends and code in ("", "0", "running"):
        problem(f"{case}: the program ended with {code or 'nothing'} instead of an error")
    if not ends and code != "running":
        problem(f"{case}: the program ended ({code}) instead of running on")
    if text not in log:
        problem(f"{case}: the program did not say {text!r}; it said: {log.strip()[-400:]!r}")
    if case.endswith("0x80004005") and "0x80004005" not in log:
        problem(f"{case}: the program did not name the HRESULT")
    if case.endswith("0x80070005") and "(os error 5)" not in log:
        problem(f"{case}: the program did not name the system error")
    if not missing and MISSING in log:
        problem(f"{case}: the program blamed a missing runtime")
    if os.path.exists(records_path):
        records = read_records(records_path)
        unexpected_uses(records)
        if ends and any(r["event"] == "controller-requested" for r in records):
            problem(f"{case}: the program went on to create web views")


def main():
    mode = sys.argv[1]
    if mode == "scenario":
        check_scenario(*sys.argv[2:5])
    elif mode == "failure":
        check_failure(*sys.argv[2:6])
    elif mode == "second-launch":
        check_second_launch(*sys.argv[2:4])
    elif mode == "failure-cases":
        print("\n".join(FAILURES))
        return
    else:
        sys.exit(f"unknown mode {mode}")
    for p in problems:
        print(f"webview: {p}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
