#!/usr/bin/python3
"""Checks the Kubernetes files in deploy/ against each other, runs the
coordinator's script and deploy/run.sh with stand-ins for kel_bot and kubectl,
runs the coordinator's script and the shards' command line with the built
kel_bot against the stand-in, and checks that the image's run stage installs
every shared library the built programs load. Prints what passed and one line
per problem; exit code 1 if any."""

import json
import os
import pathlib
import re
import socket
import stat
import subprocess
import sys
import tempfile

import yaml

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
CONFIG_KEYS = ("KEL_HOST", "KEL_PORT", "KEL_COUNT", "KEL_SHARDS", "KEL_SECONDS", "KEL_JOIN_WAIT",
               "KEL_EXTRA_ARGS", "KEL_PLAN", "KEL_THRESHOLDS", "KEL_RUN")

problems = []


def expect(condition, message):
    if not condition:
        problems.append(message)
    return condition


def dig(node, path, default=None):
    for key in path.split("."):
        if not isinstance(node, dict) or key not in node:
            return default
        node = node[key]
    return node


def as_int(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def load_documents():
    documents = []
    for path in sorted(HERE.glob("*.yaml")):
        try:
            loaded = [d for d in yaml.safe_load_all(path.read_text()) if d is not None]
        except yaml.YAMLError as error:
            problems.append(f"{path.name}: does not parse: {error}")
            continue
        expect(loaded, f"{path.name}: holds no document")
        for document in loaded:
            if expect(isinstance(document, dict) and document.get("apiVersion") and document.get("kind")
                      and dig(document, "metadata.name"),
                      f"{path.name}: a document without apiVersion, kind or metadata.name"):
                documents.append((path.name, document))
    return documents


def only(documents, kind):
    found = [d for _, d in documents if d["kind"] == kind]
    expect(len(found) == 1, f"expected one {kind}, found {len(found)}")
    return found[0] if found else None


def container_script(job):
    """The shell script a job's single container runs with sh -c."""
    name = dig(job, "metadata.name")
    containers = dig(job, "spec.template.spec.containers", [])
    if not expect(len(containers) == 1, f"job {name}: expected one container"):
        return None
    container = containers[0]
    if not expect(container.get("command") == ["sh", "-c"] and len(container.get("args", [])) == 1,
                  f"job {name}: the container should run one script with sh -c"):
        return None
    return container["args"][0]


def check_job(job, image, config=None, claim=None):
    """What every job's pods share; with config and claim, that its container
    takes its env from that ConfigMap and mounts that claim (the mount path)."""
    name = dig(job, "metadata.name")
    pod = dig(job, "spec.template.spec", {})
    expect((dig(job, "metadata.labels") or {}).get("app.kubernetes.io/name") == "kel-bot",
           f"job {name}: label app.kubernetes.io/name should be kel-bot")
    expect((dig(job, "spec.template.metadata.labels") or {}).get("app.kubernetes.io/name") == "kel-bot",
           f"job {name}: the pods' label app.kubernetes.io/name should be kel-bot")
    expect(pod.get("restartPolicy") == "Never", f"job {name}: restartPolicy should be Never")
    # A pod of a coordinated run started again could not join the run.
    expect(dig(job, "spec.backoffLimit") == 0, f"job {name}: backoffLimit should be 0")
    expect(isinstance(dig(job, "spec.activeDeadlineSeconds"), int),
           f"job {name}: activeDeadlineSeconds is missing")
    expect(dig(pod, "securityContext.runAsNonRoot") is True and
           as_int(dig(pod, "securityContext.runAsUser")) not in (None, 0),
           f"job {name}: the pods should run as a user other than root (runAsNonRoot, runAsUser)")
    volumes = {v.get("name"): v for v in pod.get("volumes", [])}
    claims = [v for v in volumes.values() if dig(v, "persistentVolumeClaim.claimName") is not None]
    if claim:
        expect(len(claims) == 1 and dig(claims[0], "persistentVolumeClaim.claimName") == claim,
               f"job {name}: should mount the claim {claim}")
    else:
        expect(not claims, f"job {name}: mounts a claim it does not need")
    mounts = {}
    containers = pod.get("containers", [])
    expect(len(containers) == 1, f"job {name}: expected one container")
    for container in containers:
        cname = container.get("name")
        expect(container.get("image") == image,
               f"job {name}: container {cname} runs image {container.get('image')}, not {image}")
        for what in ("requests", "limits"):
            for resource in ("cpu", "memory"):
                expect(dig(container, f"resources.{what}.{resource}") is not None,
                       f"job {name}: container {cname} has no {resource} in resources.{what}")
        if config:
            sources = [dig(s, "configMapRef.name") for s in container.get("envFrom", [])]
            expect(config in sources, f"job {name}: container {cname} should take its env from ConfigMap {config}")
        expect(dig(container, "securityContext.allowPrivilegeEscalation") is False,
               f"job {name}: container {cname} should set allowPrivilegeEscalation: false")
        expect(dig(container, "securityContext.readOnlyRootFilesystem") is True,
               f"job {name}: container {cname} should set readOnlyRootFilesystem: true")
        for mount in container.get("volumeMounts", []):
            expect(mount.get("name") in volumes,
                   f"job {name}: container {cname} mounts volume {mount.get('name')}, which the pod lacks")
            if mount.get("name") in volumes and volumes[mount["name"]] in claims:
                mounts[cname] = mount.get("mountPath")
    if claim:
        expect(len(mounts) == 1, f"job {name}: the claim {claim} should be mounted in its container")
    return next(iter(mounts.values()), None)


def host_port(text):
    host, _, port = (text or "").rpartition(":")
    return host, as_int(port)


def check_manifests(documents):
    """The facts the other checks build on: names, image, mount path, config,
    the coordinator's address."""
    config_map = only(documents, "ConfigMap")
    claim = only(documents, "PersistentVolumeClaim")
    service = only(documents, "Service")
    jobs = [d for _, d in documents if d["kind"] == "Job"]
    indexed = [j for j in jobs if dig(j, "spec.completionMode") == "Indexed"]
    others = [j for j in jobs if j not in indexed]
    if not (expect(len(indexed) == 1, "expected one Indexed Job (the shards)")
            and expect(len(others) == 1, "expected one other Job (the coordinator)")
            and config_map and claim and service):
        return None
    shards, coordinator = indexed[0], others[0]
    config = config_map["data"] if isinstance(config_map.get("data"), dict) else {}
    for key in CONFIG_KEYS:
        expect(isinstance(config.get(key), str), f"ConfigMap: {key} should be there, as a string")
    count, shard_count = as_int(config.get("KEL_COUNT")), as_int(config.get("KEL_SHARDS"))
    seconds, port = as_int(config.get("KEL_SECONDS")), as_int(config.get("KEL_PORT"))
    join_wait = as_int(config.get("KEL_JOIN_WAIT"))
    expect(shard_count is not None and shard_count >= 1, "ConfigMap: KEL_SHARDS should be a number from 1")
    expect(count is not None and shard_count is not None and count >= shard_count,
           "ConfigMap: KEL_COUNT should be a number, at least KEL_SHARDS")
    expect(port is not None and 1 <= port <= 65535, "ConfigMap: KEL_PORT should be a port number")
    expect(seconds is not None and seconds > 0,
           "ConfigMap: KEL_SECONDS should be above 0 (else the shards never complete)")
    expect(join_wait is not None and join_wait > 0, "ConfigMap: KEL_JOIN_WAIT should be a number of seconds from 1")
    expect(dig(shards, "spec.completions") == dig(shards, "spec.parallelism") == shard_count,
           f"Indexed Job: completions ({dig(shards, 'spec.completions')}) and parallelism "
           f"({dig(shards, 'spec.parallelism')}) should both be KEL_SHARDS ({config.get('KEL_SHARDS')})")
    for job in (shards, coordinator):
        deadline = dig(job, "spec.activeDeadlineSeconds")
        expect(seconds is None or join_wait is None or not isinstance(deadline, int)
               or deadline >= join_wait + seconds + 300,
               f"job {job['metadata']['name']}: activeDeadlineSeconds ({deadline}) should leave at least 300 s "
               "beyond KEL_JOIN_WAIT and KEL_SECONDS")
    expect(dig(coordinator, "spec.completions", 1) == 1 and dig(coordinator, "spec.parallelism", 1) == 1,
           "coordinator job: should run one pod")
    expect(dig(claim, "spec.accessModes"), "PersistentVolumeClaim: no accessModes")

    image = dig(shards, "spec.template.spec.containers", [{}])[0].get("image")
    config_name, claim_name = config_map["metadata"]["name"], claim["metadata"]["name"]
    check_job(shards, image)
    mount = check_job(coordinator, image, config_name, claim_name)

    # Every shard pod runs the one command line that joins the coordinator.
    shard_container = (dig(shards, "spec.template.spec.containers") or [{}])[0]
    join = (shard_container.get("command") or []) + (shard_container.get("args") or [])
    expect(len(join) == 3 and join[:2] == ["kel_bot", "--join"],
           f"Indexed Job: the pods should run kel_bot --join HOST:PORT and nothing else, not {join}")
    join_host, join_port = host_port(join[2] if len(join) == 3 else None)

    coordinator_script = container_script(coordinator)
    for variable in set(re.findall(r"\$\{?(KEL_[A-Z_]+)", coordinator_script or "")):
        expect(variable in config, f"coordinator job: uses ${variable}, which the ConfigMap lacks")
    coordinate = re.search(r"--coordinate\s+(\S+)", coordinator_script or "")
    if expect(coordinate, "coordinator job: the script does not pass --coordinate HOST:PORT"):
        listen_host, listen_port = host_port(coordinate.group(1))
        expect(listen_host == "0.0.0.0", f"coordinator job: --coordinate {coordinate.group(1)} should listen on "
               "0.0.0.0, the pod's every address")
        check_service(service, coordinator, shards, listen_port, join_host, join_port)
    expected = re.search(r"--expect\s+\"?(\$\{?KEL_SHARDS\}?|\d+)\"?(\s|$)", coordinator_script or "")
    if expect(expected, "coordinator job: the script does not pass --expect \"$KEL_SHARDS\" or a number"):
        number = as_int(expected.group(1)) if expected.group(1)[0] != "$" else shard_count
        expect(number == dig(shards, "spec.completions") == dig(shards, "spec.parallelism"),
               f"coordinator job: --expect {number} should be the Indexed Job's completions and parallelism "
               f"({dig(shards, 'spec.completions')}, {dig(shards, 'spec.parallelism')})")
    for option in ("--summary-json", "--seconds", "--host", "--port", "--join-wait"):
        expect(option in (coordinator_script or ""), f"coordinator job: the script does not pass {option}")

    return {"config": config, "config_name": config_name, "shards": shards, "coordinator": coordinator,
            "image": image, "mount": mount, "coordinator_script": coordinator_script, "join": join}


def check_service(service, coordinator, shards, listen_port, join_host, join_port):
    """The shards reach the coordinator by the Service's name and port, and the
    Service leads there: to the coordinator's pod and its UDP port."""
    name = dig(service, "metadata.name")
    expect(join_host == name, f"Indexed Job: the pods join {join_host}, not the Service {name}")
    ports = dig(service, "spec.ports") or []
    if not expect(len(ports) == 1, f"Service {name}: expected one port"):
        return
    port = ports[0]
    expect(port.get("port") == join_port,
           f"Service {name}: port {port.get('port')}, but the shards join port {join_port}")
    expect(port.get("protocol") == "UDP", f"Service {name}: the coordinator speaks ENet: protocol should be UDP")
    container = (dig(coordinator, "spec.template.spec.containers") or [{}])[0]
    target = port.get("targetPort", port.get("port"))
    named = [p for p in container.get("ports", []) if target in (p.get("name"), p.get("containerPort"))]
    expect(named and named[0].get("containerPort") == listen_port and named[0].get("protocol") == "UDP",
           f"Service {name}: targetPort {target} should be the coordinator's UDP containerPort {listen_port}, "
           "its --coordinate port")
    selector = dig(service, "spec.selector") or {}
    labels = dig(coordinator, "spec.template.metadata.labels") or {}
    shard_labels = dig(shards, "spec.template.metadata.labels") or {}
    expect(selector and all(labels.get(k) == v for k, v in selector.items()),
           f"Service {name}: its selector does not match the coordinator's pod")
    expect(not all(shard_labels.get(k) == v for k, v in selector.items()),
           f"Service {name}: its selector matches the shards' pods too")


def write_program(folder, name, source):
    path = folder / name
    path.write_text(source)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)


# Records its arguments, one JSON list a line, and writes the files kel_bot
# would write; exits with $STUB_EXIT.
STUB_KEL_BOT = """#!/usr/bin/python3
import json, os, sys
args = sys.argv[1:]
with open(os.environ["STUB_CALLS"], "a") as calls:
    calls.write(json.dumps(args) + "\\n")
for option in ("--summary-json", "--junit", "--markdown"):
    if option in args:
        open(args[args.index(option) + 1], "w").write("{}")
sys.exit(int(os.environ.get("STUB_EXIT", "0")))
"""


def run_script(script, env, calls):
    if calls.exists():
        calls.unlink()
    done = subprocess.run(["sh", "-c", script], env=env, cwd=calls.parent, capture_output=True, text=True,
                          timeout=30)
    recorded = [json.loads(line) for line in calls.read_text().splitlines()] if calls.exists() else []
    return done, recorded


def check_container_scripts(facts):
    """Runs the coordinator's script as its pod would, with a stand-in kel_bot."""
    config, mount, script = facts["config"], facts["mount"], facts["coordinator_script"]
    syntax = subprocess.run(["sh", "-n"], input=script, capture_output=True, text=True)
    expect(syntax.returncode == 0, f"coordinator job: sh -n: {syntax.stderr.strip()}")
    lint = subprocess.run(["shellcheck", "-s", "sh", "-"], input=script, capture_output=True, text=True)
    expect(lint.returncode == 0, f"coordinator job: shellcheck:\n{lint.stdout.strip()}")
    if not mount or problems:
        return
    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        bin_dir, results = temp / "bin", temp / "results"
        bin_dir.mkdir()
        results.mkdir()
        write_program(bin_dir, "kel_bot", STUB_KEL_BOT)
        calls = temp / "calls"
        # A star in the extra options must reach kel_bot as it is, not as file names.
        extra = config["KEL_EXTRA_ARGS"] + " --chat *"
        env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "STUB_CALLS": str(calls), **config, "KEL_EXTRA_ARGS": extra}
        # The script names the volume by its mount path; here it is a temporary folder.
        script = script.replace(mount, str(results))
        folder = results / config["KEL_RUN"]
        done, recorded = run_script(script, env, calls)
        if not expect(done.returncode == 0 and len(recorded) == 1,
                      f"coordinator job: the script failed: {done.stderr.strip()}"):
            return
        args = recorded[0]
        pairs = {args[i]: args[i + 1] for i in range(len(args) - 1) if args[i].startswith("--")}
        wanted = {"--expect": config["KEL_SHARDS"], "--join-wait": config["KEL_JOIN_WAIT"],
                  "--host": config["KEL_HOST"], "--port": config["KEL_PORT"], "--count": config["KEL_COUNT"],
                  "--seconds": config["KEL_SECONDS"], "--summary-json": str(folder / "all.json")}
        for option, value in wanted.items():
            expect(pairs.get(option) == value, f"coordinator job: passes {option} {pairs.get(option)}, not {value}")
        thresholds = [args[i + 1] for i in range(len(args) - 1) if args[i] == "--threshold"]
        expect(thresholds == config["KEL_THRESHOLDS"].split(),
               f"coordinator job: passes the thresholds {thresholds}, not KEL_THRESHOLDS word by word")
        expect(args[-len(extra.split()):] == extra.split(),
               f"coordinator job: KEL_EXTRA_ARGS did not reach kel_bot word by word: {args}")
        expect((folder / "all.json").exists(), "coordinator job: the run's folder on the volume was not made")
        if problems:
            return

        # With a plan the coordinator reads it from the ConfigMap's file, and gets no --count.
        done, recorded = run_script(script, {**env, "KEL_PLAN": "[[stage]]\ntarget = 10\nover = \"1m\"\n"}, calls)
        if expect(done.returncode == 0 and len(recorded) == 1,
                  f"coordinator job: the script with a plan failed: {done.stderr.strip()}"):
            args = recorded[0]
            planned = args[args.index("--plan") + 1] if "--plan" in args[:-1] else None
            expect(planned == "/etc/kel-bot/plan.toml" and "--count" not in args,
                   f"coordinator job: with KEL_PLAN it should get --plan (the mounted plan) and no --count: {args}")
        # The run's exit code is the pod's, for deploy/run.sh and the Job's verdict.
        for code in ("3", "4"):
            done, _ = run_script(script, {**env, "STUB_EXIT": code}, calls)
            expect(str(done.returncode) == code, f"coordinator job: kel_bot's exit code {code} came out as "
                   f"{done.returncode}")


def built():
    """The build folder, where the tests' kel_bot and kel_testserver are, or None."""
    build = pathlib.Path(os.environ.get("KEL_BUILD_DIR", ROOT / "build"))
    return build if (build / "kel_bot").exists() and (build / "kel_testserver").exists() else None


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_live_run(facts):
    """The coordinator's script and the shards' command line, run for real
    with the built kel_bot against the stand-in on loopback: kel_bot takes the
    coordinator's options, every shard joins, and the outputs land in the
    run's folder."""
    build = built()
    config, mount, join = facts["config"], facts["mount"], facts["join"]
    shard_count = int(config["KEL_SHARDS"])
    listen = re.search(r"--coordinate\s+(\S+)", facts["coordinator_script"]).group(1)
    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        server_port, coordinator_port = free_udp_port(), free_udp_port()
        # The pod's volume and address, here a folder and a loopback port.
        script = facts["coordinator_script"].replace(mount, str(temp)).replace(listen, f"127.0.0.1:{coordinator_port}")
        env = {"PATH": f"{build}:/usr/bin:/bin", **config, "KEL_HOST": "127.0.0.1", "KEL_PORT": str(server_port),
               "KEL_COUNT": str(2 * shard_count), "KEL_SECONDS": "2", "KEL_JOIN_WAIT": "30", "KEL_RUN": "live"}
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE, "text": True}
        server = subprocess.Popen([str(build / "kel_testserver"), "--port", str(server_port)], stdout=subprocess.PIPE,
                                  text=True)
        try:
            expect(server.stdout.readline().startswith("kel_testserver listening"), "the stand-in did not start")
            coordinator = subprocess.Popen(["sh", "-c", script], env=env, cwd=temp, **quiet)
            address = f"127.0.0.1:{coordinator_port}"
            shards = [subprocess.Popen([str(build / join[0])] + [address if a == join[2] else a for a in join[1:]],
                                       cwd=temp, **quiet) for _ in range(shard_count)]
            try:
                _, errors = coordinator.communicate(timeout=90)
                if not expect(coordinator.returncode == 0,
                              f"the coordinator's script ended with {coordinator.returncode}: {errors.strip()}"):
                    return
                for shard in shards:
                    _, shard_errors = shard.communicate(timeout=30)
                    expect(shard.returncode == 0, f"a shard's kel_bot --join ended with {shard.returncode}: "
                           f"{shard_errors.strip()}")
            except subprocess.TimeoutExpired:
                expect(False, "the coordinated run did not end within 90 s")
                return
            finally:
                for process in [coordinator] + shards:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
            folder = temp / "live"
            for name in ("all.json", "junit.xml", "summary.md"):
                expect((folder / name).exists(), f"the coordinated run wrote no {name} in the run's folder")
            figures = json.loads((folder / "all.json").read_text()) if (folder / "all.json").exists() else {}
            expect(len(figures.get("shards", [])) == shard_count,
                   f"the coordinated run's all.json holds {len(figures.get('shards', []))} shards, not {shard_count}")
        finally:
            server.terminate()
            server.wait(timeout=10)


# Plays a cluster for deploy/run.sh: records every call (with what was piped
# in) and answers from FAKE_* variables.
FAKE_KUBECTL = """#!/usr/bin/python3
import json, os, sys
args = sys.argv[1:]
piped = sys.stdin.read() if args[-2:] == ["-f", "-"] else None
with open(os.environ["FAKE_CALLS"], "a") as calls:
    calls.write(json.dumps({"args": args, "stdin": piped}) + "\\n")
if "--namespace" in args:
    args = args[:args.index("--namespace")] + args[args.index("--namespace") + 2:]
if args[:2] == ["get", "job"]:
    print(os.environ["FAKE_JOB_" + args[2].replace("-", "_")] + " ", end="")
elif args[:2] == ["get", "configmap"]:
    print(os.environ["FAKE_" + args[-1].split(".")[-1].rstrip("}")], end="")
elif args[:2] == ["get", "pods"] and "Ready" in args[-1]:
    print(os.environ["FAKE_READY"], end="")
elif args[:2] == ["get", "pods"] and "exitCode" in args[-1]:
    print(os.environ["FAKE_EXIT"], end="")
"""


def check_run_script(facts):
    run = HERE / "run.sh"
    text = run.read_text()
    shards, coordinator = facts["shards"]["metadata"]["name"], facts["coordinator"]["metadata"]["name"]
    for name in (shards, coordinator, facts["config_name"]):
        expect(re.search(rf"\b{re.escape(name)}\b", text), f"run.sh: does not name {name}")
    for file in set(re.findall(r"[\w.-]+\.yaml", text)):
        expect((HERE / file).exists(), f"run.sh: applies {file}, which does not exist")
    expect(f"KEL_IMAGE:-{facts['image']}" in text and f"image: {facts['image']}|" in text,
           f"run.sh: its default image and the image it replaces should be {facts['image']}")
    guide = (ROOT / "docs" / "kubernetes.md").read_text()
    expect(f"-t {facts['image'].split(':')[0]} " in guide,
           f"docs/kubernetes.md: docker build should tag the image {facts['image']}")
    if problems:
        return
    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        write_program(temp, "kubectl", FAKE_KUBECTL)
        calls = temp / "calls"
        image = "registry.example/kel-bot:7"
        base = {"PATH": f"{temp}:/usr/bin:/bin", "FAKE_CALLS": str(calls), "KEL_IMAGE": image,
                "KEL_NAMESPACE": "load", "FAKE_KEL_SECONDS": "300", "FAKE_KEL_JOIN_WAIT": "300",
                "FAKE_READY": "True", "FAKE_EXIT": "0",
                "FAKE_JOB_" + shards.replace("-", "_"): "Complete",
                "FAKE_JOB_" + coordinator.replace("-", "_"): "Complete"}

        def play(**changes):
            if calls.exists():
                calls.unlink()
            done = subprocess.run(["bash", str(run)], env={**base, **changes}, capture_output=True, text=True,
                                  timeout=60)
            recorded = [json.loads(line) for line in calls.read_text().splitlines()] if calls.exists() else []
            return done, recorded

        def applied(recorded):
            return [[d for d in yaml.safe_load_all(c["stdin"]) if d] for c in recorded if c["stdin"] is not None]

        done, recorded = play()
        if not expect(done.returncode == 0, f"run.sh: exit code {done.returncode} on a good run: {done.stderr}"):
            return
        expect(all(c["args"][:2] == ["--namespace", "load"] for c in recorded),
               "run.sh: not every kubectl call went to KEL_NAMESPACE")
        calls_made = [" ".join(c["args"][2:4]) + (" <" if c["stdin"] is not None else "") for c in recorded]
        order = ["delete job", "apply -f", "patch configmap", "apply -f <", "get pods", "apply -f <", "get job",
                 "logs job/" + coordinator]
        position, steps = -1, []
        for step in order:
            position = calls_made.index(step, position + 1) if step in calls_made[position + 1:] else -1
            steps.append(position)
            if position < 0:
                break
        expect(-1 not in steps, f"run.sh: kubectl calls in an unexpected order: {calls_made}")
        deleted = next((c["args"][4:] for c in recorded if c["args"][2:4] == ["delete", "job"]), [])
        expect(shards in deleted and coordinator in deleted, f"run.sh: does not delete the last run's jobs: {deleted}")
        files = applied(recorded)
        names = [[f"{d['kind']}/{d['metadata']['name']}" for d in f] for f in files]
        expect(names == [[f"Service/{coordinator}", f"Job/{coordinator}"], [f"Job/{shards}"]],
               f"run.sh: applied {names}, not the coordinator (its Service and Job) and then the shards")
        expect(all(c["image"] == image for f in files for d in f if d["kind"] == "Job"
                   for c in d["spec"]["template"]["spec"]["containers"]),
               "run.sh: the jobs it applied do not run KEL_IMAGE")
        patch = next((c["args"] for c in recorded if c["args"][2:3] == ["patch"]), [])
        expect(re.search(r'"KEL_RUN":"run-\d{8}-\d{6}"', " ".join(patch)),
               f"run.sh: each run should get its own KEL_RUN: {patch}")

        for code in ("3", "4"):
            done, recorded = play(FAKE_EXIT=code, **{"FAKE_JOB_" + coordinator.replace("-", "_"): "Failed"})
            expect(str(done.returncode) == code,
                   f"run.sh: the coordinator's exit code {code} should be its own, not {done.returncode}")
        done, recorded = play(FAKE_READY="False", **{"FAKE_JOB_" + coordinator.replace("-", "_"): "Failed"})
        expect(done.returncode == 1 and len(applied(recorded)) == 1,
               "run.sh: a coordinator that never started should end the run (exit 1) before the shards are applied")
        done, recorded = play(FAKE_KEL_SECONDS="0")
        expect(done.returncode == 1 and not applied(recorded),
               "run.sh: KEL_SECONDS 0 should stop it before any job is applied")


def run_stage_packages(dockerfile):
    stages = re.split(r"(?m)^FROM\s", dockerfile)
    text = stages[-1].replace("\\\n", " ")
    packages = []
    for command in re.findall(r"apt-get install([^&\n]*)", text):
        packages += [word for word in command.split() if not word.startswith("-")]
    return packages


def owning_packages(paths):
    """The package of each path (None when dpkg knows none), asked of dpkg once."""
    candidates = {}
    for path in paths:
        mine = {path, os.path.realpath(path)}
        mine |= {"/usr" + c for c in mine if c.startswith("/lib")}
        candidates[path] = mine
    every = sorted(set().union(*candidates.values())) if candidates else []
    found = subprocess.run(["dpkg", "-S", *every], capture_output=True, text=True)
    owner = {}
    for line in found.stdout.splitlines():
        package, _, owned = line.partition(": ")
        owner[owned.strip()] = package.split(":")[0].split(",")[0].strip()
    return {path: next((owner[c] for c in sorted(mine) if c in owner), None) for path, mine in candidates.items()}


def check_run_stage_libraries():
    """Every library that ldd finds for the built programs comes from a
    package the run stage installs or from one of their dependencies."""
    packages = run_stage_packages((HERE / "Dockerfile").read_text())
    if not expect(packages, "Dockerfile: the run stage installs no packages"):
        return
    for package in packages:
        shown = subprocess.run(["apt-cache", "show", "--no-all-versions", package], capture_output=True)
        expect(shown.returncode == 0, f"Dockerfile: the run stage installs {package}, which apt does not know")
    closure = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                              "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *packages],
                             capture_output=True, text=True)
    installed = {line.strip().split(":")[0] for line in closure.stdout.splitlines() if line and line[0] != " "}
    build = pathlib.Path(os.environ.get("KEL_BUILD_DIR", ROOT / "build"))
    programs = [build / "kel_bot", build / "kel_testserver"]
    if not all(p.exists() for p in programs):
        print(f"check: (the run stage's libraries not compared: no {build}/kel_bot and kel_testserver;"
              " bash scripts/build.sh builds them)")
        return
    loaded = []
    for program in programs:
        linked = subprocess.run(["ldd", str(program)], capture_output=True, text=True).stdout
        for line in linked.splitlines():
            expect("not found" not in line, f"{program.name}: {line.strip()}")
            match = re.search(r"(/\S+) \(0x", line)
            if match:
                loaded.append((program.name, match.group(1)))
    packages_of = owning_packages([library for _, library in loaded])
    before = len(problems)
    for name, library in loaded:
        package = packages_of[library]
        expect(package in installed,
               f"Dockerfile: {name} loads {library} (package {package}), which the run stage does not install")
    if len(problems) == before:
            print(f"check: ok   the run stage's packages ({' '.join(packages)}) cover every library of "
              f"{' and '.join(p.name for p in programs)}")


def main():
    def section(what, check, *args):
        before = len(problems)
        result = check(*args)
        if len(problems) == before:
            print(f"check: ok   {what}")
        return result

    documents = section("every YAML document parses", load_documents)
    facts = section("the manifests agree with each other", check_manifests, documents) if not problems else None
    if facts and not problems:
        section("the coordinator's script, run with a stand-in kel_bot", check_container_scripts, facts)
    if facts and not problems:
        section("run.sh, run against a stand-in kubectl", check_run_script, facts)
    if facts and not problems and not built():
        print("check: (the coordinated run not tried: no kel_bot and kel_testserver in the build folder;"
              " bash scripts/build.sh builds them)")
    elif facts and not problems:
        section(f"the coordinated run with kel_bot against the stand-in: the coordinator's script and "
                f"{facts['config']['KEL_SHARDS']} shards' command line", check_live_run, facts)
    check_run_stage_libraries()
    for problem in problems:
        print(f"check: FAIL {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
