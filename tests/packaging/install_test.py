#!/usr/bin/env python3
"""packaging/macos/install and uninstall, and the macOS CI scripts, run for real on Linux.

The build's own files are staged with `DESTDIR=... cmake --install` and laid
out as in the release archive (scripts/release.d/layout), and the scripts run
from there as root in a bubblewrap sandbox whose /Library, /usr/local,
/var/run and /usr/sbin/networksetup are private, with stand-ins in /usr/bin
for the macOS commands they call (launchctl, sw_vers, BSD stat, sudo). The
launchctl stand-in starts the real helper from the installed property list's
ProgramArguments; the installed client talks to it as the served user.

    CORVANE_BUILD_DIR=build/plain python3 tests/packaging/install_test.py
"""
import copy
import json
import os
import plistlib
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("CORVANE_BUILD_DIR", os.path.join(SOURCE, "build/plain")))
STANDIN = os.path.join(BUILD, "bin/networksetup-standin")
# The macOS commands that the scripts call, as far as they use them.
STANDINS = os.path.join(SOURCE, "tests/packaging/standins")

ALICE, BOB = 501, 502
ADMIN_GID = 80
LABEL = "com.corvane.proxyhelper"
HELPER = "/Library/PrivilegedHelperTools/corvane-proxyhelper"
CLIENT = "/Library/PrivilegedHelperTools/corvane-proxyctl"
UNINSTALLER = "/Library/PrivilegedHelperTools/corvane-proxyhelper-uninstall"
DAEMON_PLIST = f"/Library/LaunchDaemons/{LABEL}.plist"
TEMPLATE = f"/Library/Corvane/share/{LABEL}.plist"
# The per-user heal agent that earlier versions installed.
OLD_AGENT_LABEL = "com.corvane.proxyctl.heal"
OLD_AGENT_PLIST = f"/Library/LaunchAgents/{OLD_AGENT_LABEL}.plist"
OLD_AGENT_TEMPLATE = f"/Library/Corvane/share/{OLD_AGENT_LABEL}.plist"
MAN8 = "/Library/Corvane/man/man8/corvane-proxyhelper.8"
MAN1 = "/Library/Corvane/man/man1/corvane-proxyctl.1"
LOG = "/private/var/log/corvane-proxyhelper/corvane-proxyhelper.log"
NEWSYSLOG = f"/private/etc/newsyslog.d/{LABEL}.conf"
LINK = "/usr/local/bin/corvane-proxyctl"
VERSION_FILE = "/Library/Corvane/share/version"
PATHS_FILE = "/private/etc/paths.d/corvane-proxyhelper"
CLIENT_LINK = "/Library/Corvane/bin/corvane-proxyctl"
# The exit statuses of install and uninstall.
USAGE, UNSAFE, SWITCHED_OFF, NOT_STARTED = 2, 3, 4, 5
SNAPSHOT = "/Library/Application Support/Corvane/system-proxy-snapshot.json"

# Every proxy kind has a server of its own, so that a restore gives back
# exactly this: the tool can switch a proxy off but cannot clear its server.
SERVICES = [
    {"name": "Wi-Fi",
     "web": {"enabled": True, "server": "proxy.corp.example", "port": 8080},
     "secure": {"enabled": True, "server": "proxy.corp.example", "port": 8443},
     "socks": {"enabled": False, "server": "socks.corp.example", "port": 1080},
     "bypass": ["*.corp.example", "10.0.0.0/8", "*.local"]},
    {"name": "USB 10/100/1000 LAN",
     "web": {"enabled": False, "server": "cache.example", "port": 3128},
     "secure": {"enabled": False, "server": "cache.example", "port": 3129},
     "socks": {"enabled": False, "server": "cache.example", "port": 1081},
     "bypass": []},
    {"name": "Thunderbolt Bridge", "disabled": True},
    {"name": "Büro VPN (Zürich)",
     "web": {"enabled": False, "server": "web.büro.example", "port": 80},
     "secure": {"enabled": False, "server": "web.büro.example", "port": 443},
     "socks": {"enabled": True, "server": "socks.büro.example", "port": 1080},
     "bypass": ["*.büro.example"]},
]
LOCAL = {"enabled": True, "server": "127.0.0.1", "port": 7897}

# Shell functions for the scripts run inside: `step NAME CMD...` keeps the
# command's output and status in /sim/out for the checks on the host.
PRELUDE = r"""
set -u
step() { local name=$1; shift; "$@" >"/sim/out/$name.out" 2>&1; echo $? >"/sim/out/$name.rc"; }
ctl() {  # the client waits for a reply without a limit; a test must not
  local uid=$1; shift
  timeout 60 sudo -u "#$uid" -- /Library/PrivilegedHelperTools/corvane-proxyctl "$@"
}
keep_state() { cp /sim/state.json "/sim/out/$1.json"; }
keep_plist() { cp /Library/LaunchDaemons/com.corvane.proxyhelper.plist "/sim/out/$1.plist"; }
listing() { find /Library /usr/local /run /private -printf '%y %m %u:%g %s %p\n' | sort >"/sim/out/$1.tree"; }
helpers() {  # how many helper processes run
  local n=0 f
  for f in /proc/[0-9]*/cmdline; do
    case $(tr '\0' ' ' <"$f" 2>/dev/null) in /Library/PrivilegedHelperTools/corvane-proxyhelper*) n=$((n + 1)) ;; esac
  done
  echo "$n" >"/sim/out/$1.helpers"
}
faults() { python3 -c 'import json,sys; p="/sim/state.json"; s=json.load(open(p)); s["faults"]=json.loads(sys.argv[1]); json.dump(s,open(p,"w"))' "$1"; }
serving() {  # waits until the helper answers user $1, for 30 s at most
  local end=$((SECONDS + 30))
  until ctl "$1" status >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || { echo "user $1 is not served" >&2; return 1; }
    sleep 0.2
  done
}
"""


# What one sandbox run may take at most (see Mac.run; the environment may
# lower it to see what a hang shows); ctest's limit for a
# test is in CMakeLists.txt, above it.
SANDBOX_LIMIT = int(os.environ.get("CORVANE_SANDBOX_LIMIT", "400"))


def processes_under(top):
    """Every process below `top`, as "PID STATE COMMAND LINE", parents first."""
    children, lines = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        command = " ".join(command.split())  # the script of bash -c on one line, cut
        lines[int(entry)] = f"{entry} {fields[0]} {command[:150]}"
    found, todo = [], [top]
    while todo:
        pid = todo.pop(0)
        found += [lines[child] for child in sorted(children.get(pid, []))]
        todo += sorted(children.get(pid, []))
    return found


def stage_build(into):
    env = dict(os.environ, DESTDIR=into)
    subprocess.run(["cmake", "--install", BUILD], env=env, check=True, stdout=subprocess.DEVNULL)


class Mac:
    """A sandbox root with what the scripts touch on a Mac, as host directories."""

    def __init__(self, tmp, release, services=SERVICES):
        self.root = os.path.join(tmp, "mac")
        self.release = release
        for d in ["Library/LaunchDaemons", "Library/LaunchAgents", "Library/PrivilegedHelperTools",
                  "Library/Logs", "Library/Application Support", "run", "usr-local", "sim/out", "etc",
                  "private/var/log", "private/etc/newsyslog.d", "private/etc/paths.d", "private/tmp",
                  "Users", "Applications"]:
            os.makedirs(self.path(d), mode=0o755, exist_ok=True)
        for d, _, _ in os.walk(self.root):
            os.chmod(d, 0o755)
        os.chmod(self.path("private/tmp"), 0o1777)
        self.accounts("passwd", [f"alice:x:{ALICE}:{ALICE}::/nonexistent:/bin/sh",
                                 f"bob:x:{BOB}:{BOB}::/nonexistent:/bin/sh"])
        # alice is an administrator, bob is not.
        self.accounts("group", ["wheel:x:0:", f"admin:x:{ADMIN_GID}:alice", f"alice:x:{ALICE}:", f"bob:x:{BOB}:"])
        self.write("sim/state.json", json.dumps({"services": services}))
        self.write("sim/console_uid", str(ALICE))
        self.write("sim/macos_version", "14.5")

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, text):
        with open(self.path(relative), "w") as f:
            f.write(text)

    def accounts(self, name, extra):
        with open("/etc/" + name) as f:
            self.write("etc/" + name, f.read() + "\n".join(extra) + "\n")

    def run(self, script):
        # The stand-ins lie over the system's own /usr/bin, where root's
        # scripts look for tools whatever PATH they are given; /bin holds the
        # real tools, which the stand-ins pass everything else to.
        mounts = [
            "--tmpfs", "/", "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc", "/etc",
            "--overlay-src", "/usr/bin", "--overlay-src", STANDINS, "--ro-overlay", "/usr/bin",
            "--ro-bind", self.path("etc/passwd"), "/etc/passwd",
            "--ro-bind", self.path("etc/group"), "/etc/group",
            "--ro-bind", "/usr/bin", "/bin", "--symlink", "usr/lib", "/lib",
            "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/sbin", "/sbin",
            "--tmpfs", "/usr/sbin", "--ro-bind", STANDIN, "/usr/sbin/networksetup",
            "--bind", self.path("usr-local"), "/usr/local",
            "--bind", self.path("Library"), "/Library",
            "--bind", self.path("Users"), "/Users", "--bind", self.path("Applications"), "/Applications",
            "--bind", self.path("private"), "/private",
            "--bind", self.path("run"), "/run", "--perms", "0755", "--dir", "/var",
            "--symlink", "../run", "/var/run",
            "--bind", self.path("sim"), "/sim",
            "--ro-bind", self.release, "/release",
            "--ro-bind", SOURCE, "/src",
            "--proc", "/proc", "--dev", "/dev", "--perms", "1777", "--tmpfs", "/tmp",
            "--chdir", "/", "--unshare-pid", "--unshare-net", "--die-with-parent", "--clearenv",
            "--setenv", "PATH", "/usr/bin:/usr/sbin:/bin:/sbin",
            "--setenv", "CORVANE_STANDIN_STATE", "/sim/state.json",
            "--setenv", "CORVANE_STANDIN_LOG", "/sim/calls.jsonl",
        ]
        # Each command of the script is named on standard error as it starts
        # (functions are not traced), and a run that hits the limit also
        # shows every process still in the sandbox, so that a hang shows where
        # it is. The limit bounds a hang: it is far above what a sanitized
        # build takes on a busy 2-core machine (the longest run took over
        # 100 s there), and below ctest's, which would kill the test without a
        # word.
        trace = "trap 'echo \"+ $BASH_COMMAND\" >&2' DEBUG\n"
        sandbox = subprocess.Popen(["bwrap", *mounts, "bash", "-c", PRELUDE + trace + script],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            out, err = sandbox.communicate(timeout=SANDBOX_LIMIT)
        except subprocess.TimeoutExpired:
            waiting = processes_under(sandbox.pid)
            sandbox.kill()
            out, err = sandbox.communicate()
            raise AssertionError(f"the sandbox did not finish in {SANDBOX_LIMIT} s; still running:\n"
                                 + "".join(f"  {line}\n" for line in waiting) + f"its trail:\n{err}") from None
        done = subprocess.CompletedProcess(sandbox.args, sandbox.returncode, out, err)
        if done.returncode != 0:
            raise AssertionError(f"the sandbox failed: {done.stderr}")

    def out(self, name):
        with open(self.path(f"sim/out/{name}.out")) as f:
            return f.read()

    def rc(self, name):
        with open(self.path(f"sim/out/{name}.rc")) as f:
            return int(f.read())

    def kept(self, name, suffix):
        with open(self.path(f"sim/out/{name}.{suffix}"), "rb") as f:
            return f.read()

    def services(self, name):
        return json.loads(self.kept(name, "json"))["services"]

    def services_now(self):
        with open(self.path("sim/state.json")) as f:
            return json.load(f)["services"]

    def tree(self, name):
        return self.kept(name, "tree").decode().splitlines()

    def files_left(self):
        """Everything under the sandbox's /Library, /usr/local, /var/run and /private that is not a directory."""
        left = []
        for top in ("Library", "usr-local", "run", "private"):
            for d, _, files in os.walk(self.path(top)):
                left += [os.path.join(d, f)[len(self.root):] for f in files]
        return sorted(left)


def normal(services):
    """The services with every default the stand-in fills in written out."""
    unset = {"enabled": False, "server": "", "port": 0}
    return [{"name": s["name"], "disabled": s.get("disabled", False),
             **{kind: {**unset, **s.get(kind, {})} for kind in ("web", "secure", "socks")},
             "bypass": s.get("bypass", [])} for s in services]


def enabled_services(services):
    return [s for s in services if not s.get("disabled")]


class Packaging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="corvane-packaging-")
        os.chmod(cls.tmp, 0o755)
        cls.stage = os.path.join(cls.tmp, "stage")
        stage_build(cls.stage)
        # What the release archive holds, with this build's Linux programs in it.
        cls.release = os.path.join(cls.tmp, "release")
        subprocess.run([os.path.join(SOURCE, "scripts/release.d/layout"), cls.stage, cls.release], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.mac = Mac(tempfile.mkdtemp(dir=self.tmp), self.release)

    def assertStep(self, name, status, *texts):
        self.assertEqual(self.mac.rc(name), status, f"{name}: {self.mac.out(name)}")
        for text in texts:
            self.assertIn(text, self.mac.out(name), name)

    def assertSwitchedOn(self, services):
        for service in enabled_services(services):
            for kind in ("web", "secure", "socks"):
                self.assertEqual(service[kind], LOCAL, service["name"])
            self.assertEqual(service["bypass"], ["localhost", "127.0.0.1", "*.local"])

    def test_cmake_install_lays_out_the_mac_files(self):
        found = {}
        for d, _, files in os.walk(self.stage):
            for f in files:
                path = os.path.join(d, f)
                found[path[len(self.stage):]] = oct(os.stat(path).st_mode & 0o7777)
        self.assertEqual(found, {HELPER: "0o755", CLIENT: "0o755", TEMPLATE: "0o644",
                                 MAN8: "0o644", MAN1: "0o644", VERSION_FILE: "0o644"})
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            version = re.search(r"^project\(corvane_proxyhelper VERSION ([0-9.]+)", f.read(), re.M).group(1)
        with open(self.stage + VERSION_FILE) as f:
            self.assertEqual(f.read(), version + "\n")
        # The release holds the staged files as they are, and the scripts beside them; the
        # property lists only once, in the stage, where the install script reads them.
        def files(top):
            return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs)
        self.assertEqual(files(os.path.join(self.release, "stage")), files(self.stage))
        self.assertEqual(files(os.path.join(self.release, "packaging/macos")),
                         [f for f in files(os.path.join(SOURCE, "packaging/macos"))
                          if not (f.endswith(".plist") and "/" not in f)])
        self.assertIn("app/com.corvane.proxyhelper.plist", files(os.path.join(self.release, "packaging/macos")))
        self.assertEqual(sorted(os.listdir(self.release)), ["INSTALL", "packaging", "stage"])

    def test_the_programs_say_the_version_the_archive_is_named_with(self):
        # The archive's name takes the version from scripts/release.d/version;
        # the programs it ships must say the same.
        version = subprocess.run([os.path.join(SOURCE, "scripts/release.d/version")], check=True,
                                 capture_output=True, text=True).stdout.strip()
        self.assertRegex(version, r"^[0-9]+\.[0-9]+\.[0-9]+$")
        for program, name in ((HELPER, "corvane-proxyhelper"), (CLIENT, "corvane-proxyctl")):
            said = subprocess.run([self.stage + program, "--version"], capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual((said.returncode, said.stdout, said.stderr), (0, f"{name} {version}\n", ""))

    def test_app_bundle_property_list_is_the_installed_one_with_the_bundles_keys(self):
        with open(os.path.join(SOURCE, "packaging/macos/app", LABEL + ".plist"), "rb") as f:
            app = plistlib.load(f)
        with open(os.path.join(SOURCE, "packaging/macos", LABEL + ".plist"), "rb") as f:
            script = plistlib.load(f)
        self.assertEqual(app.pop("BundleProgram"), "Contents/MacOS/corvane-proxyhelper")
        self.assertEqual(app.pop("AssociatedBundleIdentifiers"), ["CORVANE_APP_BUNDLE_ID"])
        self.assertEqual(app["ProgramArguments"][0], "corvane-proxyhelper")
        app["ProgramArguments"][0] = script["ProgramArguments"][0]
        self.assertEqual(app, script)

    def test_install_text_checks_a_download_the_browser_renamed(self):
        # The archive and its .sha256 as scripts/release.d/archive writes them,
        # the archive downloaded again under another name; the commands are
        # INSTALL's own.
        with open(os.path.join(SOURCE, "packaging/INSTALL")) as f:
            commands = [line.strip() for line in f if line.strip().startswith("shasum ")]
        check, by_eye = commands
        work = tempfile.mkdtemp(dir=self.tmp)
        name = "corvane-proxyhelper-1.0.0-macos.tar.gz"
        with open(os.path.join(work, name), "wb") as f:
            f.write(b"an archive")
        with open(os.path.join(SOURCE, "scripts/release.d/archive")) as f:
            self.assertIn('"${sum[@]}" "$name.tar.gz" >"$name.tar.gz.sha256"', f.read())
        subprocess.run(f"sha256sum {name} >{name}.sha256", shell=True, cwd=work, check=True)
        done = subprocess.run(check, shell=True, cwd=work, capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, f"{name}: OK\n"))
        os.rename(os.path.join(work, name), os.path.join(work, "corvane-proxyhelper-1.0.0-macos (1).tar.gz"))
        self.assertNotEqual(subprocess.run(check, shell=True, cwd=work, capture_output=True).returncode, 0)
        done = subprocess.run(by_eye, shell=True, cwd=work, capture_output=True, text=True, check=True)
        with open(os.path.join(work, name + ".sha256")) as f:
            self.assertEqual(done.stdout.split()[0], f.read().split()[0])

    def test_helper_inside_an_app_bundle_starts_and_serves(self):
        # Registered through SMAppService, launchd runs the helper from the app
        # bundle (BundleProgram), which the administrator alice owns, in the
        # admin-writable /Applications: the helper is not refused for where its
        # program lies, and keeps its data and socket where the script's would.
        bundle = "/Applications/Corvane.app"
        program = bundle + "/Contents/MacOS/corvane-proxyhelper"
        with open(os.path.join(SOURCE, "packaging/macos/app", LABEL + ".plist"), "rb") as f:
            job = plistlib.load(f)
        job["ProgramArguments"] = [program, "--owner", str(ALICE)]  # as launchd resolves BundleProgram
        job["AssociatedBundleIdentifiers"] = ["com.example.corvane"]
        with open(self.mac.path("sim/job.plist"), "wb") as f:
            plistlib.dump(job, f)
        self.mac.run(f"""
            mkdir -p {bundle}/Contents/MacOS /private/var/log/corvane-proxyhelper
            cp /release/stage{HELPER} {program}
            chown -R {ALICE}:{ALICE} {bundle}; chown root:{ADMIN_GID} /Applications; chmod 0775 /Applications
            cp /sim/job.plist {DAEMON_PLIST}
            launchctl bootstrap system {DAEMON_PLIST}
            client() {{ timeout 60 sudo -u '#{ALICE}' -- /release/stage{CLIENT} "$@"; }}
            serving() {{
              local end=$((SECONDS + 30))
              until client status >/dev/null 2>&1; do [ "$SECONDS" -lt "$end" ] || return 1; sleep 0.2; done
            }}
            serving
            step enable client enable
            listing enabled; keep_state enabled
            step restore client restore
            keep_state restored
            launchctl bootout system/{LABEL}
        """)
        self.assertStep("enable", 0, "OK")
        tree = {line.split(" ", 4)[4]: line.split(" ", 4)[0] for line in self.mac.tree("enabled")}
        self.assertEqual(tree.get(SNAPSHOT), "f")
        self.assertEqual(tree.get(f"/run/corvane-proxy-{ALICE}.sock"), "s")
        self.assertSwitchedOn(self.mac.services("enabled"))
        self.assertStep("restore", 0, "OK")
        self.assertEqual(normal(self.mac.services("restored")), normal(SERVICES))

    def test_install_enable_uninstall(self):
        # An earlier install's heal agent, loaded in the console user's session
        # and in a fast-user-switched one of bob's, before the install and again
        # before the uninstall: both remove it.
        self.mac.write("sim/who", "alice    console  Jan  2 09:00\nbob      console  Jan  2 10:00\n"
                                  "bob      ttys000  Jan  2 10:05\n")
        agent = plistlib.dumps({"Label": OLD_AGENT_LABEL, "ProgramArguments": [CLIENT, "heal"]}).decode()
        self.mac.run(f"""
            plant_agent() {{
              mkdir -p /Library/Corvane/share
              for plist in {OLD_AGENT_PLIST} {OLD_AGENT_TEMPLATE}; do echo '{agent}' >"$plist"; done
              launchctl bootstrap gui/{ALICE} {OLD_AGENT_PLIST}
              launchctl bootstrap gui/{BOB} {OLD_AGENT_PLIST}
            }}
            plant_agent
            step install /release/packaging/macos/install --from /release/stage
            listing installed; keep_plist installed; ls /sim/launchd >/sim/out/installed.jobs
            cp /sim/metadata.log /sim/out/metadata.log
            cp {NEWSYSLOG} /sim/out/newsyslog.conf
            cp {PATHS_FILE} /sim/out/paths.out; readlink {CLIENT_LINK} >/sim/out/client_link.out
            step status ctl 501 status
            step enable ctl 501 enable
            keep_state enabled
            step again /release/packaging/macos/install --from /release/stage --owner 501
            step still ctl 501 status
            plant_agent
            ls /sim/launchd >/sim/out/planted.jobs
            # The copy beside the helper, as months later: the unpacked archive is gone.
            step uninstall {UNINSTALLER}
            keep_state restored; helpers after
            step twice /release/packaging/macos/uninstall
        """)
        # The owner defaults to the console user; the helper answers that user.
        self.assertStep("install", 0, "local proxy OFF", LOG, f"removed {OLD_AGENT_PLIST}",
                        f"sudo {UNINSTALLER}")
        installed = {line.split(" ", 4)[4]: line.split(" ", 4)[:3] for line in self.mac.tree("installed")}
        for path, mode in [(HELPER, "755"), (CLIENT, "755"), (UNINSTALLER, "755"), (DAEMON_PLIST, "644"),
                           (MAN8, "644"), (MAN1, "644"), (TEMPLATE, "644"), (VERSION_FILE, "644"),
                           (NEWSYSLOG, "644"), (PATHS_FILE, "644")]:
            self.assertEqual(installed.get(path), ["f", mode, "root:root"], path)  # wheel is gid 0
        # The log rotates by size, kept in a few compressed generations.
        self.assertEqual(self.mac.kept("newsyslog", "conf").decode(),
                         f"{LOG} root:wheel 644 5 1024 * NJ\n")
        self.assertEqual(installed.get(f"/run/corvane-proxy-{ALICE}.sock"), ["s", "600", "alice:root"])
        # The daemon is the only job: the old agent is booted out, its files are gone.
        self.assertEqual(self.mac.kept("installed", "jobs").decode().split(), [f"system.{LABEL}.json"])
        for path in (OLD_AGENT_PLIST, OLD_AGENT_TEMPLATE):
            self.assertNotIn(path, installed)

        daemon = plistlib.loads(self.mac.kept("installed", "plist"))
        self.assertEqual(daemon["Label"], LABEL)
        self.assertEqual(daemon["ProgramArguments"], [HELPER, "--owner", str(ALICE)])
        self.assertIs(daemon["RunAtLoad"], True)
        self.assertEqual(daemon["KeepAlive"], {"SuccessfulExit": False})
        self.assertGreater(daemon["ThrottleInterval"], 0)
        self.assertEqual(daemon["StandardErrorPath"], LOG)
        # The stop waits longer than launchd lets the helper take.
        with open(os.path.join(SOURCE, "packaging/macos/common.sh")) as f:
            waited = int(re.search(r"^exit_timeout=(\d+)$", f.read(), re.M).group(1))
        self.assertGreaterEqual(waited, daemon["ExitTimeOut"])
        self.assertGreater(daemon["ExitTimeOut"], 20)  # launchd's own default
        self.assertNotIn("WatchPaths", daemon)
        # Every installed file went through the ACL and attribute strip, as a
        # temporary file in its own directory.
        metadata = self.mac.kept("metadata", "log").decode()
        for path in (HELPER, CLIENT, DAEMON_PLIST, MAN8, MAN1, TEMPLATE):
            prefix = os.path.dirname(path) + "/." + os.path.basename(path) + "."
            for command in ("chmod -N ", "xattr -c ", "xattr -p com.apple.quarantine "):
                self.assertIn(command + prefix, metadata, path)
        # Every user's PATH gets the client from a root-only folder that holds its link alone.
        self.assertEqual(self.mac.kept("paths", "out"), b"/Library/Corvane/bin\n")
        self.assertEqual(installed.get(CLIENT_LINK), ["l", "777", "root:root"])
        self.assertEqual(installed.get(os.path.dirname(CLIENT_LINK)), ["d", "755", "root:root"])
        self.assertEqual(self.mac.kept("client_link", "out"), (CLIENT + "\n").encode())
        self.assertIn('in this one: export PATH="$PATH:/Library/Corvane/bin"', self.mac.out("install"))
        self.assertEqual(self.mac.out("install").splitlines()[-1], "install: installed 1.0.0 for user 501 (alice)")
        # What the pages show of the install's output is what it printed.
        answer = "install: the helper answers user 501: local proxy OFF"
        self.assertIn(answer, self.mac.out("install").splitlines())
        for page, shown in (("packaging/INSTALL", [self.mac.out("install").splitlines()[-1]]),
                            ("docs/macos.md", [self.mac.out("install").splitlines()[-1], answer])):
            with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
                text = " ".join(f.read().split())
            for line in shown:
                self.assertIn(line, text, page)

        self.assertStep("status", 0, "OFF")
        self.assertStep("enable", 0, "OK")
        self.assertSwitchedOn(self.mac.services("enabled"))
        # Installing again keeps the snapshot and the switched-on state.
        self.assertStep("again", 0, "local proxy ON", "upgraded 1.0.0 to 1.0.0 for user 501 (alice)")
        self.assertStep("still", 0, "ON")

        # Both sessions' agents were there for the uninstall to stop.
        self.assertEqual(self.mac.kept("planted", "jobs").decode().split(),
                         sorted([f"gui-{ALICE}.{OLD_AGENT_LABEL}.json", f"gui-{BOB}.{OLD_AGENT_LABEL}.json",
                                 f"system.{LABEL}.json"]))
        # The settings go back before anything is removed, the old agent too;
        # the installed uninstall removes itself with the rest.
        self.assertStep("uninstall", 0, "restored", f"removed {OLD_AGENT_PLIST}", f"removed {OLD_AGENT_TEMPLATE}")
        uninstalled = self.mac.out("uninstall")
        self.assertLess(uninstalled.index("restored"), uninstalled.index("removed "))
        self.assertEqual(normal(self.mac.services("restored")), normal(SERVICES))
        self.assertEqual(self.mac.kept("after", "helpers"), b"0\n")
        self.assertEqual(self.mac.files_left(), [])
        self.assertFalse(os.path.exists(self.mac.path("Library/Application Support/Corvane")))
        self.assertEqual(os.listdir(self.mac.path("sim/launchd")), [])
        self.assertStep("twice", 0)

    def test_uninstall_stops_while_the_settings_cannot_be_given_back(self):
        self.mac.run("""
            step install /release/packaging/macos/install --from /release/stage --owner 501
            step enable ctl 501 enable
            listing before
            faults '[{"match": ["-setwebproxystate"], "action": "exit", "status": 1, "output": "refused"}]'
            step refused /release/packaging/macos/uninstall
            serving 501  # the restarted daemon binds its socket a moment later
            listing refused; helpers refused
            step on ctl 501 status
            step failed ctl 501 restore  # the daemon records why, beside the snapshot
            faults '[]'
            launchctl bootout system/com.corvane.proxyhelper
            step stopped /release/packaging/macos/uninstall
            keep_state restored
        """)
        self.assertStep("enable", 0, "OK")
        # The one-shot restore failed: the daemon is back and serves, nothing is removed.
        self.assertStep("refused", 1, "did not restore user 501's proxy settings", "nothing was removed",
                        SNAPSHOT, "the helper was started again", "run /release/packaging/macos/uninstall again")
        self.assertIn("did not restore user 501's proxy settings", self.mac.out("refused").splitlines()[-1])
        self.assertEqual(self.mac.tree("refused"), self.mac.tree("before"))
        self.assertEqual(self.mac.kept("refused", "helpers"), b"1\n")
        self.assertStep("on", 0, "ON")
        self.assertIn("ERR_operation_failed", self.mac.out("failed"))
        # The one-shot restore needs no running daemon; the daemon's record
        # of the failure goes with the rest.
        self.assertStep("stopped", 0, "restored user 501's own proxy settings")
        self.assertEqual(normal(self.mac.services("restored")), normal(SERVICES))
        self.assertEqual(self.mac.files_left(), [])

    def test_uninstall_beside_an_enable_loop_ends_with_the_users_settings(self):
        # The owner's programs keep asking to switch on while uninstall runs:
        # none of them can land between the decision and the removal.
        self.mac.run("""
            step install /release/packaging/macos/install --from /release/stage --owner 501
            ( while :; do ctl 501 enable >>/sim/out/loop.out 2>&1; sleep 0.02; done ) &
            loop=$!
            until grep -q OK /sim/out/loop.out 2>/dev/null; do sleep 0.05; done
            step uninstall /release/packaging/macos/uninstall
            sleep 1
            kill $loop; wait $loop 2>/dev/null
            keep_state after; helpers after
        """)
        self.assertStep("uninstall", 0, "restored user 501's own proxy settings", "done")
        self.assertEqual(normal(self.mac.services("after")), normal(SERVICES))
        for service in enabled_services(self.mac.services("after")):
            for kind in ("web", "secure", "socks"):
                self.assertNotEqual(service[kind].get("server"), "127.0.0.1", service["name"])
        self.assertEqual(self.mac.kept("after", "helpers"), b"0\n")
        self.assertEqual(self.mac.files_left(), [])

    def test_owner_change_gives_the_previous_users_settings_back_first(self):
        self.mac.run("""
            step install /release/packaging/macos/install --from /release/stage --owner 501
            step enable ctl 501 enable
            listing before
            faults '[{"match": ["-setwebproxystate"], "action": "exit", "status": 1, "output": "refused"}]'
            step bob /release/packaging/macos/install --from /release/stage --owner 502
            serving 501  # the restarted daemon binds its socket a moment later
            listing refused
            step alice ctl 501 status
            faults '[]'
            step bob_again /release/packaging/macos/install --from /release/stage --owner 502
            keep_plist bob; helpers bob; keep_state bob
            step bob_status ctl 502 status
            step alice_gone ctl 501 status
            step uninstall /release/packaging/macos/uninstall
        """)
        self.assertStep("bob", 1, f"user {ALICE}", "could not give them back", "nothing else was changed")
        self.assertEqual(self.mac.tree("refused"), self.mac.tree("before"))
        self.assertStep("alice", 0, "ON")
        self.assertStep("bob_again", 0, f"gave user {ALICE}'s own proxy settings back", "local proxy OFF")
        self.assertEqual(normal(self.mac.services("bob")), normal(SERVICES))
        self.assertEqual(plistlib.loads(self.mac.kept("bob", "plist"))["ProgramArguments"][2], str(BOB))
        self.assertEqual(self.mac.kept("bob", "helpers"), b"1\n")
        self.assertStep("bob_status", 0, "OFF")
        self.assertStep("alice_gone", 3)
        self.assertStep("uninstall", 0)
        self.assertEqual(self.mac.files_left(), [])

    def test_unsafe_directories_are_refused_before_anything_changes(self):
        cases = [  # name, host-side arrangement, the directory named
            ("tools_owned_by_a_user", lambda: os.chown(self.mac.path("Library/PrivilegedHelperTools"), ALICE, ALICE),
             "/Library/PrivilegedHelperTools is not owned by root"),
            ("daemons_group_writable", lambda: os.chmod(self.mac.path("Library/LaunchDaemons"), 0o775),
             "/Library/LaunchDaemons is writable by a group or by everyone"),
            ("prefix_a_symlink", lambda: os.symlink("/tmp", self.mac.path("Library/Corvane")),
             "/Library/Corvane is a symbolic link"),
            ("log_parent_open", lambda: os.chmod(self.mac.path("private/var/log"), 0o777),
             "/private/var/log is writable by a group or by everyone"),
            ("data_parent_group_writable", lambda: os.chmod(self.mac.path("Library/Application Support"), 0o775),
             "/Library/Application Support is writable by a group or by everyone"),
        ]
        for name, arrange, named in cases:
            with self.subTest(name):
                self.mac = Mac(tempfile.mkdtemp(dir=self.tmp), self.release)
                arrange()
                self.mac.run("""
                    listing before
                    step install /release/packaging/macos/install --from /release/stage --owner 501
                    listing after
                """)
                self.assertStep("install", 1, named, "nothing was changed")
                self.assertEqual(self.mac.tree("after"), self.mac.tree("before"))
                self.assertFalse(os.path.exists(self.mac.path("sim/launchd")))

    def test_symlink_at_the_log_path_is_refused_not_followed(self):
        log_dir = self.mac.path("private/var/log/corvane-proxyhelper")
        os.mkdir(log_dir, 0o755)
        self.mac.write("sim/target", "kept")
        os.symlink("/sim/target", os.path.join(log_dir, "corvane-proxyhelper.log"))
        self.mac.run("""
            listing before
            step install /release/packaging/macos/install --from /release/stage --owner 501
            listing after
        """)
        self.assertStep("install", 1, f"{LOG} is not a regular file", "nothing was changed")
        self.assertEqual(self.mac.tree("after"), self.mac.tree("before"))
        with open(self.mac.path("sim/target")) as f:
            self.assertEqual(f.read(), "kept")

    def test_usr_local_of_another_user_gets_nothing_from_root(self):
        # Homebrew's /usr/local on an Intel Mac: a user's, group-writable.
        # A link to the client there, as if an earlier version had made it, is
        # left alone: root changes nothing in a user's folder.
        for d in ("usr-local", "usr-local/bin"):
            os.makedirs(self.mac.path(d), exist_ok=True)
            os.chown(self.mac.path(d), ALICE, ALICE)
            os.chmod(self.mac.path(d), 0o775)
        os.symlink(CLIENT, self.mac.path("usr-local/bin/corvane-proxyctl"))
        os.lchown(self.mac.path("usr-local/bin/corvane-proxyctl"), ALICE, ALICE)
        self.mac.run("""
            find /usr/local -printf '%y %m %u:%g %p\n' | sort >/sim/out/before.local
            step install /release/packaging/macos/install --from /release/stage --owner 501
            step status ctl 501 status
            find /usr/local -printf '%y %m %u:%g %p\n' | sort >/sim/out/after.local
            step uninstall /release/packaging/macos/uninstall
        """)
        self.assertStep("install", 0, f"listed in {PATHS_FILE}")
        self.assertNotIn("/usr/local", self.mac.out("install"))
        self.assertStep("status", 0, "OFF")
        self.assertEqual(self.mac.kept("after", "local"), self.mac.kept("before", "local"))
        self.assertStep("uninstall", 0)
        self.assertNotIn("/usr/local", self.mac.out("uninstall"))
        self.assertEqual(self.mac.files_left(), ["/usr-local/bin/corvane-proxyctl"])

    def test_the_callers_environment_runs_nothing_as_root(self):
        # Homebrew's /usr/local/bin, a user's, first on the administrator's
        # PATH (sudo keeps it on macOS), with every tool the scripts call; each
        # leaves a mark and then does the real tool's work. The shell's start-up
        # file and an exported function are the caller's too.
        tools = ["awk", "basename", "cat", "chmod", "chown", "cut", "dirname", "find", "grep", "head", "id",
                 "launchctl", "ln", "ls", "mkdir", "mktemp", "mount", "mv", "readlink", "rm", "rmdir", "sed",
                 "sleep", "sort", "stat", "sudo", "sw_vers", "tail", "tr", "wc", "who", "xattr"]
        bin_ = self.mac.path("usr-local/bin")
        os.makedirs(bin_)
        for name in tools:
            with open(os.path.join(bin_, name), "w") as f:
                f.write(f'#!/bin/sh\necho {name} >>/sim/pwned\nexec /usr/bin/{name} "$@"\n')
            os.chmod(os.path.join(bin_, name), 0o755)
        self.mac.write("usr-local/bin/start.sh", "echo BASH_ENV >>/sim/pwned\n")
        for d in (self.mac.path("usr-local"), bin_):
            os.chown(d, ALICE, ALICE)
            os.chmod(d, 0o775)
        os.chmod(self.mac.path("sim"), 0o777)  # the marks of a user's tool too
        self.mac.run("""
            callers() {
              PATH=/usr/local/bin:$PATH BASH_ENV=/usr/local/bin/start.sh ENV=/usr/local/bin/start.sh \\
                IFS=/ CDPATH=/usr/local TMPDIR=/usr/local/bin LC_ALL=C.UTF-8 "$@"
            }
            dirname() { echo function >>/sim/pwned; }
            export -f dirname
            step install callers /release/packaging/macos/install --from /release/stage --owner 501
            step enable ctl 501 enable
            step uninstall callers /release/packaging/macos/uninstall
            step again callers /release/packaging/macos/install --from /release/stage --owner 501
            step installed callers /Library/PrivilegedHelperTools/corvane-proxyhelper-uninstall
            keep_state restored
        """)
        self.assertStep("install", 0, "local proxy OFF")
        self.assertStep("enable", 0, "OK")
        self.assertStep("uninstall", 0, "restored user 501's own proxy settings", "done")
        self.assertStep("again", 0, "local proxy OFF")
        self.assertStep("installed", 0, "done")
        self.assertEqual(normal(self.mac.services("restored")), normal(SERVICES))
        self.assertEqual(self.mac.files_left(), sorted("/usr-local/bin/" + name for name in tools + ["start.sh"]))
        marks = self.mac.path("sim/pwned")
        self.assertFalse(os.path.exists(marks), "root ran the caller's " + (
            open(marks).read().replace("\n", " ") if os.path.exists(marks) else ""))

    def test_an_earlier_link_in_a_root_owned_usr_local_bin_goes_and_launchd_quirks(self):
        # The link an earlier version made in a root-owned /usr/local/bin, and
        # someone else's beside it; a label left disabled and two transient
        # bootstrap failures.
        os.makedirs(self.mac.path("usr-local/bin"), 0o755)
        os.symlink(CLIENT, self.mac.path("usr-local/bin/corvane-proxyctl"))
        os.symlink("/elsewhere", self.mac.path("usr-local/bin/other"))
        self.mac.run(f"""
            launchctl disable system/com.corvane.proxyhelper
            echo 2 >/sim/bootstrap-failures
            step install /release/packaging/macos/install --from /release/stage --owner 501
            step status sudo -u '#501' -- {CLIENT_LINK} status
            step uninstall /release/packaging/macos/uninstall
        """)
        self.assertStep("install", 0, f"removed {LINK}: the client is on every user's PATH without it")
        self.assertStep("status", 0, "OFF")
        self.assertStep("uninstall", 0)
        self.assertEqual(self.mac.files_left(), ["/usr-local/bin/other"])

    def test_daemon_switched_off_under_login_items_is_named(self):
        # launchctl enable does not switch it back on; System Settings does.
        # The second time launchd lists many services after it, as a Mac does:
        # the look at the listing still finds it, however early it stops reading.
        self.mac.write("sim/login-items-off", LABEL + "\n")
        self.mac.run("""
            step off /release/packaging/macos/install --from /release/stage --owner 501
            echo 5000 >/sim/services-listed
            step off_among_many /release/packaging/macos/install --from /release/stage --owner 501
            rm /sim/login-items-off /sim/services-listed
            step on /release/packaging/macos/install --from /release/stage --owner 501
        """)
        for name in ("off", "off_among_many"):
            self.assertStep(name, SWITCHED_OFF, "switched off under Login Items",
                            "System Settings > General > Login Items, under Allow in the Background")
        self.assertStep("on", 0, "local proxy OFF")

    def test_failed_start_shows_the_log(self):
        # Another user's file at the socket path, which install leaves alone:
        # the helper refuses to start.
        self.mac.write(f"run/corvane-proxy-{ALICE}.sock", "")
        os.chown(self.mac.path(f"run/corvane-proxy-{ALICE}.sock"), BOB, BOB)
        self.mac.run("""
            step install /release/packaging/macos/install --from /release/stage --owner 501
            cp /private/var/log/corvane-proxyhelper/corvane-proxyhelper.log /sim/out/log.out
        """)
        self.assertStep("install", NOT_STARTED, "did not create /var/run/corvane-proxy-501.sock", LOG,
                        "Corvane proxy helper initialization failed")
        self.assertIn("the helper did not create", self.mac.out("install").splitlines()[-1])
        self.assertIn("Corvane proxy helper initialization failed", self.mac.out("log"))

    def test_refusals_change_nothing(self):
        # A stage without its client, root's: refused before anything stops.
        partial = "cp -R /release/stage /tmp/partial; rm /tmp/partial" + CLIENT
        cases = [  # name, macOS version, console user, script and arguments, exit status
            ("old_macos", "10.15.7", ALICE, "install --from /release/stage", 1),
            ("not_a_number", "14.5", ALICE, "install --from /release/stage --owner alice", USAGE),
            ("leading_zero", "14.5", ALICE, "install --from /release/stage --owner 0501", USAGE),
            ("system_user", "14.5", ALICE, "install --from /release/stage --owner 499", USAGE),
            ("too_large", "14.5", ALICE, "install --from /release/stage --owner 4294967296", USAGE),
            ("no_such_user", "14.5", ALICE, "install --from /release/stage --owner 777", USAGE),
            ("login_window", "14.5", 0, "install --from /release/stage", 1),
            ("no_stage", "14.5", ALICE, "install --owner 501", USAGE),
            ("no_such_stage", "14.5", ALICE, "install --from /nonexistent --owner 501", USAGE),
            ("empty_stage", "14.5", ALICE, "install --from /tmp --owner 501", 1),
            ("incomplete_stage", "14.5", ALICE, "install --from /tmp/partial --owner 501", 1),
            ("unknown_option", "14.5", ALICE, "install --from /release/stage --user 501", USAGE),
            ("option_without_value", "14.5", ALICE, "install --from /release/stage --trust-owner", USAGE),
            ("trust_not_a_number", "14.5", ALICE, "install --from /release/stage --trust-owner alice", USAGE),
            ("trust_system_user", "14.5", ALICE, "install --from /release/stage --trust-owner 499", USAGE),
            ("trust_not_an_admin", "14.5", ALICE, f"install --from /release/stage --trust-owner {BOB}", USAGE),
            ("port_zero", "14.5", ALICE, "install --from /release/stage --port 0", USAGE),
            ("port_leading_zero", "14.5", ALICE, "install --from /release/stage --port 07890", USAGE),
            ("port_too_large", "14.5", ALICE, "install --from /release/stage --port 65536", USAGE),
            ("bypass_empty_entry", "14.5", ALICE, "install --from /release/stage --bypass a,,b", USAGE),
            ("bypass_blank", "14.5", ALICE, "install --from /release/stage --bypass 'a b'", USAGE),
            ("bypass_twice", "14.5", ALICE, "install --from /release/stage --bypass a,b,a", USAGE),
            ("uninstall_old_macos", "10.15.7", ALICE, "uninstall", 1),
            ("uninstall_argument", "14.5", ALICE, "uninstall --owner 501", USAGE),
            ("uninstall_trust_not_an_admin", "14.5", ALICE, f"uninstall --trust-owner {BOB}", USAGE),
        ]
        script = partial + "\nlisting before\n"
        for name, version, console, command, _ in cases:
            script += (f"echo {version} >/sim/macos_version; echo {console} >/sim/console_uid\n"
                       f"step {name} /release/packaging/macos/{command}\n")
        self.mac.run(script + "listing after\n")
        for name, _, _, _, status in cases:
            with self.subTest(name):
                self.assertStep(name, status)
                # The last line is the reason, after the usage if any.
                last = self.mac.out(name).splitlines()[-1]
                self.assertRegex(last, r"^(un)?install: ", name)
        self.assertStep("incomplete_stage", 1, f"/tmp/partial{CLIENT} is missing", "nothing was changed")
        self.assertIn("not an administrator", self.mac.out("trust_not_an_admin"))
        self.assertIn("--bypass: entry 2 of the bypass list is empty", self.mac.out("bypass_empty_entry"))
        self.assertIn("--bypass: entry 3 of the bypass list, a, is there twice", self.mac.out("bypass_twice"))
        self.assertEqual(self.mac.tree("after"), self.mac.tree("before"))
        self.assertFalse(os.path.exists(self.mac.path("sim/launchd")))

    def test_stage_of_the_administrator_running_the_install(self):
        # The release unpacked by alice's browser in her Downloads folder, and
        # the same inside an app bundle she dragged to /Applications (root:admin
        # 0775), each with the scripts beside the stage; alice is an
        # administrator, bob is not. The install trusts alice's files when she
        # authorized it: SUDO_UID under sudo, --trust-owner from an app's prompt.
        downloads = "/Users/alice/Downloads/corvane-proxyhelper-1.0.0-macos"
        bundle = "/Applications/Corvane.app/Contents/Resources/corvane-proxyhelper"
        secret = "/Users/secret"  # root's, readable by root alone, on the same mount
        cases = [  # name, arrangement, SUDO_UID, script and arguments, exit status, texts
            ("sudo_from_downloads", "", ALICE, f"{downloads}/packaging/macos/install --from {downloads}/stage",
             0, ["installed 1.0.0 for user 501"]),
            ("app_with_trust_owner", "", "", f"{bundle}/packaging/macos/install --from {bundle}/stage "
             f"--owner {ALICE} --trust-owner {ALICE}", 0, ["installed 1.0.0 for user 501"]),
            ("stage_of_another_user", f"chown -R {BOB} {downloads}/stage", ALICE,
             f"{downloads}/packaging/macos/install --from {downloads}/stage", UNSAFE,
             [f"{downloads}/stage is not owned by root or by user 501", "nothing was changed"]),
            ("sudo_of_a_user_who_is_no_administrator", f"chown -R {BOB} /Users/alice", BOB,
             f"{downloads}/packaging/macos/install --from {downloads}/stage --owner {ALICE}", UNSAFE,
             ["/Users/alice is not owned by root:", "nothing was changed"]),
            ("under_a_folder_others_can_write", "chmod 0775 /Users/alice/Downloads", ALICE,
             f"{downloads}/packaging/macos/install --from {downloads}/stage", UNSAFE,
             ["/Users/alice/Downloads is writable by a group or by everyone", "nothing was changed"]),
            ("applications_writable_by_everyone", "chmod 0777 /Applications", "",
             f"{bundle}/packaging/macos/install --from {bundle}/stage --owner {ALICE} --trust-owner {ALICE}",
             UNSAFE, ["/Applications is writable by a group or by everyone"]),
            ("helper_a_hard_link_to_a_file_of_roots",
             f"rm {downloads}/stage{HELPER}; ln {secret} {downloads}/stage{HELPER}", ALICE,
             f"{downloads}/packaging/macos/install --from {downloads}/stage", UNSAFE,
             [f"{downloads}/stage{HELPER} has another name (a hard link)"]),
            ("helper_swapped_for_a_link_between_the_looks",
             f"printf '%s\\n' {downloads}/stage{HELPER} {secret} >/sim/swap-after-stat", ALICE,
             f"{downloads}/packaging/macos/install --from {downloads}/stage", UNSAFE,
             [f"{downloads}/stage{HELPER} changed while it was copied"]),
            # An external disk or a disk image, which macOS mounts with owners
            # ignored: there every other user is taken for each file's owner.
            ("on_a_volume_that_ignores_owners", "echo /Users >/sim/noowners", ALICE,
             f"{downloads}/packaging/macos/install --from {downloads}/stage", UNSAFE,
             [f"{downloads}/packaging/macos/install is on a volume mounted with its owners ignored (/Users)"]),
            # File Sharing lets another user write through an access control
            # entry, which the mode does not show.
            ("shared_with_another_user_through_an_acl",
             f"printf '%s\\t%s\\n' /Users/alice/Downloads ' 1: user:bob allow list,add_file,search,"
             f"delete,add_subdirectory,delete_child,file_inherit,directory_inherit' >>/sim/acl", ALICE,
             f"{downloads}/packaging/macos/install --from {downloads}/stage", UNSAFE,
             ["/Users/alice/Downloads has an access control entry that lets another user change it"]),
            ("scripts_of_another_user", f"chown -R {BOB} {downloads}/packaging", ALICE,
             f"{downloads}/packaging/macos/install --from /release/stage --owner {ALICE}", UNSAFE,
             [f"{downloads}/packaging is not owned by root or by user 501"]),
            ("uninstall_from_the_app", "", "", f"{bundle}/packaging/macos/uninstall", 0, ["done"]),
            ("uninstall_from_the_app_of_a_user_who_is_no_administrator", f"chown -R {BOB} /Applications/Corvane.app",
             "", f"{bundle}/packaging/macos/uninstall", UNSAFE,
             ["/Applications/Corvane.app is not owned by root:"]),
        ]
        for name, arrange, sudo_uid, command, status, texts in cases:
            with self.subTest(name):
                self.mac = Mac(tempfile.mkdtemp(dir=self.tmp), self.release)
                installed = "step installed /release/packaging/macos/install --from /release/stage --owner 501"
                self.mac.run(f"""
                    {installed if name.startswith("uninstall") else ""}
                    echo 'root alone' >{secret}; chmod 0600 {secret}
                    mkdir -p /Users/alice/Downloads {os.path.dirname(bundle)}
                    chown {ALICE}:{ALICE} /Users/alice /Users/alice/Downloads
                    chmod 0750 /Users/alice; chmod 0700 /Users/alice/Downloads
                    chown root:{ADMIN_GID} /Applications; chmod 0775 /Applications
                    for at in {downloads} {bundle}; do
                      cp -R /release "$at"; chown -R {ALICE}:{ALICE} "$at"
                    done
                    chown -R {ALICE}:{ALICE} /Applications/Corvane.app
                    # The entries that macOS puts on these folders deny, and pass.
                    for at in /Users/alice /Users/alice/Downloads /Applications; do
                      printf '%s\\t%s\\n' "$at" ' 0: group:everyone deny delete' >>/sim/acl
                    done
                    {arrange}
                    listing before
                    SUDO_UID={sudo_uid} step run {command}
                    listing after
                """)
                self.assertStep("run", status, *texts)
                if status != 0:
                    self.assertEqual(self.mac.tree("after"), self.mac.tree("before"))
                    self.assertIn("nothing was changed", self.mac.out("run").splitlines()[-1])
                elif name.startswith("uninstall"):
                    self.assertEqual(self.mac.files_left(), [])
                else:
                    # What went in is root's, whoever owned the stage.
                    tree = {line.split(" ", 4)[4]: line.split(" ", 4)[:3] for line in self.mac.tree("after")}
                    for path in (HELPER, CLIENT, UNINSTALLER, TEMPLATE, MAN8, VERSION_FILE):
                        self.assertEqual(tree[path][2], "root:root", path)
                # No copy of the stage is left behind.
                self.assertEqual(os.listdir(self.mac.path("private/tmp")), [])

    def test_upgrade_in_place_keeps_the_owner_and_a_held_snapshot(self):
        # bob is served and has switched on; alice is at the console. The new
        # version comes from another stage, without --owner.
        self.mac.run(f"""
            step install /release/packaging/macos/install --from /release/stage --owner {BOB}
            step enable ctl {BOB} enable
            cp -R /release/stage /tmp/new; echo 1.1.0 >/tmp/new{VERSION_FILE}
            step upgrade /release/packaging/macos/install --from /tmp/new
            keep_plist upgraded; keep_state upgraded
            step still ctl {BOB} status
            # An install of an earlier version, which kept no version file.
            rm {VERSION_FILE}
            step earlier /release/packaging/macos/install --from /release/stage
            step uninstall {UNINSTALLER}
            keep_state restored
        """)
        self.assertStep("enable", 0, "OK")
        self.assertStep("upgrade", 0, "local proxy ON")
        self.assertEqual(self.mac.out("upgrade").splitlines()[-1], f"install: upgraded 1.0.0 to 1.1.0 for user {BOB} (bob)")
        self.assertEqual(plistlib.loads(self.mac.kept("upgraded", "plist"))["ProgramArguments"][2], str(BOB))
        self.assertSwitchedOn(self.mac.services("upgraded"))
        self.assertStep("still", 0, "ON")
        self.assertStep("earlier", 0, f"upgraded an earlier version to 1.0.0 for user {BOB} (bob)")
        self.assertStep("uninstall", 0, f"restored user {BOB}'s own proxy settings")
        self.assertEqual(normal(self.mac.services("restored")), normal(SERVICES))
        self.assertEqual(self.mac.files_left(), [])

    def test_the_daemons_port_and_bypass_list_go_into_its_arguments(self):
        # An app whose port is fixed, on a company network; an entry with
        # characters XML escapes, and one of the user's own kept after the list.
        listed = "localhost,*.local,10.0.0.0/8,a&b<c>"
        self.mac.run(f"""
            step install /release/packaging/macos/install --from /release/stage --owner {ALICE} \\
              --port 7890 --bypass '{listed}' --keep-own-bypass
            keep_plist installed
            step enable ctl {ALICE} enable
            keep_state enabled
            step plain /release/packaging/macos/install --from /release/stage --owner {ALICE}
            keep_plist plain
            step uninstall {UNINSTALLER}
        """)
        self.assertStep("install", 0, "local proxy OFF")
        self.assertEqual(plistlib.loads(self.mac.kept("installed", "plist"))["ProgramArguments"],
                         [HELPER, "--owner", str(ALICE), "--port", "7890", "--bypass", listed,
                          "--keep-own-bypass"])
        self.assertStep("enable", 0, "OK")
        wifi = enabled_services(self.mac.services("enabled"))[0]
        self.assertEqual(wifi["web"], dict(LOCAL, port=7890))
        # The list, then the user's own entries that it does not hold.
        self.assertEqual(wifi["bypass"], listed.split(",") + ["*.corp.example"])
        # Each install writes exactly the options it is given.
        self.assertEqual(plistlib.loads(self.mac.kept("plain", "plist"))["ProgramArguments"],
                         [HELPER, "--owner", str(ALICE)])
        self.assertStep("uninstall", 0)
        self.assertEqual(self.mac.files_left(), [])

    def test_what_another_user_can_change_is_neither_installed_nor_run(self):
        # Copies in the sticky /tmp, root's unless a row gives them away; the
        # helper in the copied stage is replaced by a program that leaves a mark.
        helper = "/tmp/stage" + HELPER
        cases = [  # name, arrangement, script and arguments, the path named
            ("stage_of_another_user", "chown -R 502:502 /tmp/stage",
             "/release/packaging/macos/install --from /tmp/stage --owner 501", "/tmp/stage is not owned by root"),
            ("helper_of_another_user", f"chown 502:502 {helper}",
             "/release/packaging/macos/install --from /tmp/stage --owner 501", f"{helper} is not owned by root"),
            ("stage_group_writable", "chmod 0775 /tmp/stage/Library",
             "/release/packaging/macos/install --from /tmp/stage --owner 501",
             "/tmp/stage/Library is writable by a group or by everyone"),
            ("install_of_another_user", "chown -R 502:502 /tmp/packaging",
             "/tmp/packaging/macos/install --from /release/stage --owner 501", "/tmp/packaging is not owned by root"),
            ("uninstall_of_another_user", "chown -R 502:502 /tmp/packaging",
             "/tmp/packaging/macos/uninstall", "/tmp/packaging is not owned by root"),
        ]
        script = "step installed /release/packaging/macos/install --from /release/stage --owner 501\n"
        script += "step enable ctl 501 enable\nlisting before\n"
        for name, arrange, command, _ in cases:
            script += f"""
                rm -rf /tmp/stage /tmp/packaging
                cp -R /release/stage /tmp/stage; cp -R /release/packaging /tmp/packaging
                printf '#!/bin/sh\\necho {name} >>/sim/pwned\\nexec /release/stage{HELPER} "$@"\\n' >{helper}
                {arrange}
                step {name} {command}
            """
        self.mac.run(script + "listing after\nstep still ctl 501 status\n")
        self.assertStep("enable", 0, "OK")
        self.assertFalse(os.path.exists(self.mac.path("sim/pwned")), "root ran a program of user 502")
        for name, _, _, named in cases:
            with self.subTest(name):
                self.assertStep(name, UNSAFE, named, "nothing was changed")
        self.assertEqual(self.mac.tree("after"), self.mac.tree("before"))
        self.assertStep("still", 0, "ON")

    def test_ci_end_to_end_script_passes_and_catches_a_wrong_restore(self):
        # A service whose proxies were never set, as on a fresh CI runner.
        services = SERVICES + [{"name": "Bluetooth PAN"}]
        self.mac = Mac(tempfile.mkdtemp(dir=self.tmp), self.release, services)
        # The second run's restore leaves one proxy on while the helper sees success.
        self.mac.run("""
            export CORVANE_E2E_OWNER=501
            # The daemon's watch takes over a minute at its real times: it is the Mac's to show.
            export CORVANE_E2E_WATCH=0
            step passes /src/scripts/ci/macos-e2e /release/stage /release/packaging/macos
            faults '[{"match": ["-setwebproxystate", "USB 10/100/1000 LAN", "off"], "action": "exit", "status": 0, "output": ""}]'
            step catches /src/scripts/ci/macos-e2e /release/stage
        """)
        self.assertStep("passes", 0, "every enabled service uses 127.0.0.1:7897", "uninstall left nothing; passed")
        # The findings on the tool are printed, and the probed service is left as it was.
        self.assertStep("passes", 0, "finding: -getwebproxy NoSuchService: status 4, output NoSuchService is not",
                        "finding: 'Wi-Fi' web proxy left as it was")
        self.assertStep("catches", 1, "FAILED: the restored settings differ")
        # The prepared servers are what makes the restore exact.
        pan = [s for s in self.mac.services_now() if s["name"] == "Bluetooth PAN"][0]
        self.assertEqual(pan["web"], {"enabled": False, "server": "proxy.invalid", "port": 3128})

    def test_macho_check(self):
        def slice_(dylibs=("/usr/lib/libSystem.B.dylib",), minos="11.0", signed=True, rpath=False):
            """What otool -l prints for one slice, cut to the lines the check reads."""
            text = f"Load command 0\n      cmd LC_BUILD_VERSION\n  cmdsize 32\n platform macos\n    minos {minos}\n"
            for dylib in dylibs:
                text += f"Load command 1\n          cmd LC_LOAD_DYLIB\n         name {dylib} (offset 24)\n"
            if rpath:
                text += "Load command 2\n          cmd LC_RPATH\n         path @loader_path/../lib (offset 12)\n"
            if signed:
                text += "Load command 3\n      cmd LC_CODE_SIGNATURE\n  cmdsize 16\n"
            return text
        good = slice_()
        cases = [  # name, lipo -archs, arm64 slice, x86_64 slice, accepted
            ("both slices", "x86_64 arm64", good, slice_(signed=False), True),
            ("dynamic libc++", "arm64 x86_64", slice_(dylibs=("/usr/lib/libc++.1.dylib", "/usr/lib/libSystem.B.dylib")),
             good, True),
            ("no x86_64", "arm64", good, good, False),
            ("no arm64", "x86_64", good, good, False),
            ("Homebrew library in one slice", "x86_64 arm64", good,
             slice_(dylibs=("/usr/lib/libSystem.B.dylib", "/opt/homebrew/opt/utf8proc/lib/libutf8proc.3.dylib")), False),
            ("@rpath library", "x86_64 arm64", slice_(dylibs=("@rpath/libutf8proc.dylib",)), good, False),
            ("LC_RPATH", "x86_64 arm64", good, slice_(rpath=True), False),
            ("older minimum", "x86_64 arm64", good, slice_(minos="10.15"), False),
            ("newer minimum", "x86_64 arm64", slice_(minos="13.0"), good, False),
            ("unsigned arm64", "x86_64 arm64", slice_(signed=False), good, False),
        ]
        tools = os.path.join(self.tmp, "macho-tools")
        os.makedirs(tools, exist_ok=True)
        # lipo -archs P; lipo P -thin ARCH -output OUT (OUT names its slice); otool -l OUT
        for name, text in (("lipo", '[ "$1" = -archs ] && exec printf "%s\\n" "$LIPO"\n'
                                    '[ "$2 $4" = "-thin -output" ] || exit 64; echo "$3" >"$5"'),
                           ("otool", '[ "$1" = -l ] || exit 64; eval "printf %s \\"\\$OTOOL_$(cat "$2")\\""')):
            with open(os.path.join(tools, name), "w") as f:
                f.write("#!/bin/sh\n" + text + "\n")
            os.chmod(os.path.join(tools, name), 0o755)
        for name, archs, arm64, x86_64, accepted in cases:
            with self.subTest(name):
                env = dict(os.environ, PATH=tools + ":" + os.environ["PATH"], LIPO=archs,
                           OTOOL_arm64=arm64, OTOOL_x86_64=x86_64)
                done = subprocess.run([os.path.join(SOURCE, "scripts/ci/check-macho"), "/x/helper"],
                                      env=env, capture_output=True, text=True)
                self.assertEqual(done.returncode == 0, accepted, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
