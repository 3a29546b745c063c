#!/usr/bin/env python3
"""The fleet end to end: a real Mosquitto broker on 127.0.0.1, headless
monitors publishing to it and one `collect` keeping the fleet's history.

  fleet_e2e.py PROGRAM SOURCE_DIR WORK_DIR CASE

CASE is one of:
  three      three monitors on three scenarios; the collected history holds
             every device of the three, each with its newest last-seen time
  outage     the broker stops for 10 s while monitors run in real time;
             nothing is lost beyond what the monitors count as dropped
  no-broker  a monitor and a collector started before the broker: they say
             so, keep trying, and deliver once it is there
  password   a wrong password is refused with a clear message
  tls        mqtts:// with the MqttCaFile setting is delivered; a broker
             whose certificate the system's store does not trust is not
  bad-input  a 1 MB payload, malformed JSON and a topic whose address is not
             one reach the collector: each is refused and logged, and good
             records still merge

Exits 77 (skipped) when the mosquitto broker is not installed.
"""

import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Broker:
    def __init__(self, work, port, password_file=None, tls=None):
        self.work = work
        self.port = port
        self.proc = None
        os.makedirs(os.path.join(work, "broker"), exist_ok=True)
        self.conf = os.path.join(work, "broker", "mosquitto.conf")
        lines = [
            "listener %d 127.0.0.1" % port,
            # Sessions and retained records survive a restart, as on a
            # broker that is looked after.
            "persistence true",
            "persistence_location %s/" % os.path.join(work, "broker"),
            "autosave_interval 1",
            "max_queued_messages 100000",
            # Run as root (a CI container), it would switch to the mosquitto
            # user, who cannot write here.
            "user " + pwd.getpwuid(os.getuid()).pw_name,
        ]
        if tls:
            lines += ["cafile " + tls[0], "certfile " + tls[1], "keyfile " + tls[2]]
        if password_file:
            lines += ["allow_anonymous false", "password_file " + password_file]
        else:
            lines += ["allow_anonymous true"]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self):
        log = open(os.path.join(self.work, "broker", "broker.log"), "a")
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=log, stderr=log)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.port)) == 0

        wait_for(listening, 10, "the broker to listen")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)
        self.proc = None


class Program:
    """One wrenlocator process with its output in files."""

    def __init__(self, program, work, name, args):
        self.name = name
        self.out = os.path.join(work, name + ".out")
        self.err = os.path.join(work, name + ".err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.proc = subprocess.Popen([program] + args, stdout=out, stderr=err)

    def stderr(self):
        return read(self.err)

    def stdout(self):
        return read(self.out)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure(self.name + " did not end; stderr:\n" + self.stderr())

    def stop(self, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.wait(timeout)


def history(path):
    """{address: entry attributes} of a history.xml, checking one entry per address."""
    root = ET.parse(path).getroot()
    check(root.tag == "dataroot", path + ": root is " + root.tag)
    entries = {}
    for e in root:
        address = e.get("Address")
        check(address not in entries, path + ": " + address + " twice")
        entries[address] = e.attrib
    return entries


def last_seen_key(text):
    m = re.fullmatch(r"(\d\d):(\d\d):(\d\d) (\d\d)/(\d\d)/(\d{4})", text or "")
    if not m:
        return -1
    hh, mi, ss, mo, dd, yy = m.groups()
    return int(yy + mo + dd + hh + mi + ss)


def publish_summary(text):
    m = re.search(r"mqtt: (\d+) messages queued, (\d+) delivered, (\d+) dropped, "
                  r"(\d+) superseded by a newer record, (\d+) undelivered at the end", text)
    check(m, "no publishing summary in:\n" + text)
    return dict(zip(("queued", "delivered", "dropped", "superseded", "undelivered"),
                    map(int, m.groups())))


class Fleet:
    def __init__(self, program, source, work):
        self.program = program
        self.source = source
        self.work = work
        self.port = free_port()
        self.url = "mqtt://127.0.0.1:%d" % self.port
        self.processes = []

    def settings(self, host, extra=""):
        path = os.path.join(self.work, host + ".ini")
        with open(path, "w") as f:
            f.write("[Settings]\nUpdateSpeed=3\nMqttHostName=%s\n%s\n"
                    "[DevSearchSettings]\nUnknown=1\n" % (host, extra))
        return path

    def data(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, name, args):
        p = Program(self.program, self.work, name, args)
        self.processes.append(p)
        return p

    def collector(self, url=None):
        c = self.start("collect", ["collect", "--mqtt", url or self.url,
                                   "--data-dir", self.data("collected")])
        return c

    def monitor(self, host, scenario, run_for, stepped=True, url=None, settings=""):
        args = ["--headless", "--stack", "sim:" + scenario, "--data-dir", self.data(host),
                "--settings", self.settings(host, settings), "--run-for", str(run_for),
                "--mqtt", url or self.url]
        if stepped:
            args += ["--sim-clock", "stepped"]
        return self.start(host, args)

    def kill_all(self):
        for p in self.processes:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()

    def collected(self):
        path = os.path.join(self.work, "collected", "history.xml")
        try:
            return history(path)
        except (FileNotFoundError, ET.ParseError):
            return {}

    def expect_fleet(self, hosts):
        """Every device of every monitor is collected with the newest last-seen,
        its name and host those of a report that saw it then."""
        reports = {}
        for host in hosts:
            for address, e in history(os.path.join(self.work, host, "history.xml")).items():
                reports.setdefault(address, []).append((last_seen_key(e["LastSeenTime"]), host, e))
        newest = {a: max(k for k, _, _ in r) for a, r in reports.items()}

        def complete():
            got = self.collected()
            return all(a in got and last_seen_key(got[a]["LastSeenTime"]) == k
                       for a, k in newest.items())

        try:
            wait_for(complete, 20, "the collected history to hold every device")
        except Failure:
            got = self.collected()
            missing = [a for a in newest if a not in got]
            stale = [a for a in newest if a in got and
                     last_seen_key(got[a]["LastSeenTime"]) != newest[a]]
            raise Failure("collected history: missing %s, stale %s" % (missing, stale))
        got = self.collected()
        check(set(got) == set(newest),
              "collected devices nobody reported: %s" % (set(got) - set(newest)))
        for address, k in newest.items():
            mine = got[address]
            candidates = {(h + ": " + e["Radio"], e["Name"])
                          for key, h, e in reports[address] if key == k}
            check((mine["Radio"], mine["Name"]) in candidates,
                  "%s: collected as %s / %s, reported as %s"
                  % (address, mine["Radio"], mine["Name"], candidates))
        return newest


def case_three(fleet):
    broker = Broker(fleet.work, fleet.port)
    broker.start()
    try:
        collector = fleet.collector()
        wait_for(lambda: "connected to" in collector.stderr(), 20, "the collector to connect")
        scenarios = {
            "lab-pc": os.path.join(fleet.source, "tests", "e2e", "lab.xml"),
            "demo-pc": os.path.join(fleet.source, "res", "demo-scenario.xml"),
            "office-pc": os.path.join(fleet.source, "tests", "fleet", "office.xml"),
        }
        monitors = [fleet.monitor(h, s, 15) for h, s in scenarios.items()]
        for m in monitors:
            check(m.wait(120) == 0, m.name + " failed:\n" + m.stderr())
            s = publish_summary(m.stderr())
            check(s["dropped"] == 0 and s["undelivered"] == 0, m.name + ": " + str(s))
        expected = fleet.expect_fleet(list(scenarios))
        check(len(expected) >= 15, "only %d devices in the three scenarios" % len(expected))
        hosts = {fleet.collected()[a]["Radio"].split(":")[0] for a in expected}
        check(hosts == set(scenarios), "reporting hosts: %s" % hosts)
        check(collector.stop() == 0, "collect did not end with 0:\n" + collector.stderr())
        check("refused" not in collector.stderr(), collector.stderr())
    finally:
        broker.stop()


def case_outage(fleet):
    broker = Broker(fleet.work, fleet.port)
    broker.start()
    try:
        collector = fleet.collector()
        wait_for(lambda: "connected to" in collector.stderr(), 20, "the collector to connect")
        # Every event line as the broker passed it on, kept across the outage.
        events_log = os.path.join(fleet.work, "events.txt")
        events = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(fleet.port), "-q", "1", "-c",
             "-i", "fleet-events-witness", "-v", "-t", "wrenlocator/+/events"],
            stdout=open(events_log, "w"), stderr=subprocess.STDOUT) \
            if shutil.which("mosquitto_sub") else None
        time.sleep(1)
        demo = os.path.join(fleet.source, "res", "demo-scenario.xml")
        monitors = [fleet.monitor("wall-%d" % i, demo, 28, stepped=False) for i in (1, 2)]
        wait_for(lambda: all("connected to the broker" in m.stderr() for m in monitors), 20,
                 "the monitors to connect")
        time.sleep(4)
        broker.stop()
        time.sleep(10)
        broker.start()
        for m in monitors:
            check(m.wait(120) == 0, m.name + " failed:\n" + m.stderr())
            err = m.stderr()
            check("lost the broker" in err, m.name + " did not notice the outage:\n" + err)
            check("reconnected to the broker" in err, m.name + " did not reconnect:\n" + err)
            s = publish_summary(err)
            check(s["undelivered"] == 0, m.name + ": undelivered at the end: " + str(s))
            check(s["delivered"] + s["dropped"] + s["superseded"] == s["queued"],
                  m.name + ": messages unaccounted for: " + str(s))
        fleet.expect_fleet([m.name for m in monitors])
        check(collector.stop() == 0, "collect did not end with 0:\n" + collector.stderr())
        if events:
            time.sleep(1)
            events.terminate()
            events.wait()
            received = read(events_log).splitlines()
            for m in monitors:
                lines = read(os.path.join(fleet.work, m.name, "alarmlog.txt")).splitlines()
                # The start-up line is written before publishing starts.
                published = len(lines) - 1
                s = publish_summary(m.stderr())
                got = sum(1 for r in received if r.startswith("wrenlocator/%s/events " % m.name))
                check(got + s["dropped"] >= published,
                      "%s: %d event lines logged after start-up, %d received, %d dropped"
                      % (m.name, published, got, s["dropped"]))
    finally:
        broker.stop()


def case_no_broker(fleet):
    collector = fleet.collector()
    demo = os.path.join(fleet.source, "res", "demo-scenario.xml")
    monitor = fleet.monitor("early", demo, 12, stepped=False)
    wait_for(lambda: "does not answer" in monitor.stderr(), 20, "the monitor to say so")
    wait_for(lambda: "does not answer" in collector.stderr(), 20, "the collector to say so")
    time.sleep(2)
    check(monitor.proc.poll() is None and collector.proc.poll() is None,
          "a program gave up without a broker")
    broker = Broker(fleet.work, fleet.port)
    broker.start()
    try:
        check(monitor.wait(120) == 0, "monitor failed:\n" + monitor.stderr())
        check("connected to the broker" in monitor.stderr(), monitor.stderr())
        check(publish_summary(monitor.stderr())["undelivered"] == 0, monitor.stderr())
        fleet.expect_fleet(["early"])
        check(collector.stop() == 0, collector.stderr())
    finally:
        broker.stop()


def case_password(fleet):
    passwords = os.path.join(fleet.work, "passwords")
    open(passwords, "w").close()
    subprocess.run(["mosquitto_passwd", "-b", passwords, "auditor", "right"], check=True)
    os.chmod(passwords, 0o600)
    broker = Broker(fleet.work, fleet.port, password_file=passwords)
    broker.start()
    try:
        wrong = "mqtt://auditor:wrong@127.0.0.1:%d" % fleet.port
        collector = fleet.collector(wrong)
        check(collector.wait(30) == 1, "collect with a wrong password: " + collector.stderr())
        check(re.search(r"refused the connection: .*(not authori[sz]ed|password)",
                        collector.stderr()), collector.stderr())
        lab = os.path.join(fleet.source, "tests", "e2e", "lab.xml")
        monitor = fleet.monitor("locked-out", lab, 15, url=wrong)
        # The monitor goes on monitoring and saves its history.
        check(monitor.wait(120) == 0, monitor.stderr())
        check("check the user name and password" in monitor.stderr(), monitor.stderr())
        check("<entry " in read(os.path.join(fleet.work, "locked-out", "history.xml")),
              "the monitor's own history was not saved")
        # The right password works.
        right = "mqtt://auditor:right@127.0.0.1:%d" % fleet.port
        ok = fleet.monitor("let-in", lab, 15, url=right)
        check(ok.wait(120) == 0, ok.stderr())
        check(publish_summary(ok.stderr())["delivered"] > 0, ok.stderr())
    finally:
        broker.stop()


def case_tls(fleet):
    if not shutil.which("openssl"):
        print("openssl is not installed")
        sys.exit(SKIP)
    d = os.path.join(fleet.work, "tls")
    os.makedirs(d)

    def ssl(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True)

    ca, ca_key = os.path.join(d, "ca.pem"), os.path.join(d, "ca.key")
    cert, key, csr = (os.path.join(d, n) for n in ("broker.pem", "broker.key", "broker.csr"))
    ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Fleet test CA",
        "-keyout", ca_key, "-out", ca)
    ssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key,
        "-out", csr)
    ext = os.path.join(d, "san.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    ssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", ext, "-out", cert)
    broker = Broker(fleet.work, fleet.port, tls=(ca, cert, key))
    broker.start()
    try:
        url = "mqtts://127.0.0.1:%d" % fleet.port
        lab = os.path.join(fleet.source, "tests", "e2e", "lab.xml")
        trusted = fleet.monitor("trusted", lab, 15, url=url, settings="MqttCaFile=%s\n" % ca)
        check(trusted.wait(120) == 0, trusted.stderr())
        s = publish_summary(trusted.stderr())
        check(s["delivered"] > 0 and s["undelivered"] == 0, "over TLS: " + trusted.stderr())
        # The system's CA store does not know the test CA: no connection,
        # said plainly, and the monitor still ends well.
        untrusted = fleet.monitor("untrusted", lab, 3, stepped=False, url=url)
        check(untrusted.wait(120) == 0, untrusted.stderr())
        check("TLS" in untrusted.stderr(), "no word of TLS in:\n" + untrusted.stderr())
        check(publish_summary(untrusted.stderr())["delivered"] == 0, untrusted.stderr())
    finally:
        broker.stop()


def case_bad_input(fleet):
    if not shutil.which("mosquitto_pub"):
        print("mosquitto_pub is not installed")
        sys.exit(SKIP)
    broker = Broker(fleet.work, fleet.port)
    broker.start()
    try:
        collector = fleet.collector()
        wait_for(lambda: "connected to" in collector.stderr(), 20, "the collector to connect")
        big = os.path.join(fleet.work, "big.json")
        with open(big, "w") as f:
            f.write('{"address":"00:1A:2B:3C:4D:5E","name":"' + "x" * (1024 * 1024) + '"}')

        def pub(topic, *payload):
            subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(fleet.port), "-q", "1",
                            "-t", topic] + list(payload), check=True)

        base = "wrenlocator/rogue/devices/"
        pub(base + "00:1A:2B:3C:4D:5E", "-f", big)
        pub(base + "00:1A:2B:3C:4D:5E", "-m", '{"address":"00:1A:2B:3C:4D:5E","name":')
        pub(base + "not-an-address", "-m", '{"address":"not-an-address"}')
        pub(base + "00:1a:2b:3c:4d:5e", "-m", '{"address":"00:1a:2b:3c:4d:5e"}')
        pub(base + "00:00:00:00:00:01", "-m", '{"address":"00:00:00:00:00:02"}')
        # A good record after them all still merges.
        pub(base + "00:1A:2B:3C:4D:5E", "-m",
            '{"address":"00:1A:2B:3C:4D:5E","radioName":"Desk","name":"Phone",'
            '"lastSeen":"14:04:03 07/21/2009"}')
        wait_for(lambda: "00:1A:2B:3C:4D:5E" in fleet.collected(), 20, "the good record")
        check(collector.stop() == 0, collector.stderr())
        err = collector.stderr()
        for expected in [r"refused wrenlocator/rogue/devices/00:1A:2B:3C:4D:5E: a payload of "
                         r"\d+ bytes",
                         r"refused wrenlocator/rogue/devices/00:1A:2B:3C:4D:5E: not a device "
                         r"record",
                         r"refused wrenlocator/rogue/devices/not-an-address: \"not-an-address\" "
                         r"is not a device address",
                         r"refused wrenlocator/rogue/devices/00:1a:2b:3c:4d:5e: ",
                         r"refused wrenlocator/rogue/devices/00:00:00:00:00:01: the record's "
                         r"address"]:
            check(re.search(expected, err), "no line like " + expected + " in:\n" + err)
        got = fleet.collected()
        check(set(got) == {"00:1A:2B:3C:4D:5E"}, "collected: %s" % sorted(got))
        check(got["00:1A:2B:3C:4D:5E"]["Radio"] == "rogue: Desk", str(got))
        check("4 refused" in collector.stdout() or "5 refused" in collector.stdout(),
              collector.stdout())
    finally:
        broker.stop()


CASES = {
    "three": case_three,
    "outage": case_outage,
    "no-broker": case_no_broker,
    "password": case_password,
    "bad-input": case_bad_input,
    "tls": case_tls,
}


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__)
        return 2
    program, source, work, case = sys.argv[1:]
    if not shutil.which("mosquitto") and not os.path.exists("/usr/sbin/mosquitto"):
        print("mosquitto is not installed: skipped")
        return SKIP
    os.environ["PATH"] += os.pathsep + "/usr/sbin"
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    fleet = Fleet(os.path.abspath(program), os.path.abspath(source), os.path.abspath(work))
    try:
        CASES[case](fleet)
    except Failure as e:
        print("FAILED:", e)
        for p in fleet.processes:
            print("--- %s stderr\n%s" % (p.name, p.stderr()))
        return 1
    finally:
        fleet.kill_all()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
