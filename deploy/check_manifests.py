#!/usr/bin/python3
"""Checks the Kubernetes files in deploy/ against each other, runs the shell
scripts of their containers and deploy/run.sh with stand-ins for kel_bot and
kubectl, and checks that the image's run stage installs every shared library
the built programs load. Prints what passed and one line per problem; exit
code 1 if any."""

import json
import os
import pathlib
import re
import stat
import subprocess
import sys
import tempfile

import yaml

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
CONFIG_KEYS = ("KEL_HOST", "KEL_PORT", "KEL_COUNT", "KEL_SHARDS", "KEL_SECONDS",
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


def check_job(job, config, claim, image):
    name = dig(job, "metadata.name")
    pod = dig(job, "spec.template.spec", {})
    expect((dig(job, "metadata.labels") or {}).get("app.kubernetes.io/name") == "kel-bot",
           f"job {name}: label app.kubernetes.io/name should be kel-bot")
    expect((dig(job, "spec.template.metadata.labels") or {}).get("app.kubernetes.io/name") == "kel-bot",
           f"job {name}: the pods' label app.kubernetes.io/name should be kel-bot")
    expect(pod.get("restartPolicy") == "Never", f"job {name}: restartPolicy should be Never")
    expect(isinstance(dig(job, "spec.backoffLimit"), int), f"job {name}: backoffLimit is missing")
    expect(isinstance(dig(job, "spec.activeDeadlineSeconds"), int),
           f"job {name}: activeDeadlineSeconds is missing")
    expect(dig(pod, "securityContext.runAsNonRoot") is True and
           as_int(dig(pod, "securityContext.runAsUser")) not in (None, 0),
           f"job {name}: the pods should run as a user other than root (runAsNonRoot, runAsUser)")
    volumes = {v.get("name"): v for v in pod.get("volumes", [])}
    claims = [v for v in volumes.values() if dig(v, "persistentVolumeClaim.claimName") is not None]
    expect(len(claims) == 1 and dig(claims[0], "persistentVolumeClaim.claimName") == claim,
           f"job {name}: should mount the claim {claim}")
    mounts = {}
    for container in pod.get("containers", []):
        cname = container.get("name")
        expect(container.get("image") == image,
               f"job {name}: container {cname} runs image {container.get('image')}, not {image}")
        for what in ("requests", "limits"):
            for resource in ("cpu", "memory"):
                expect(dig(container, f"resources.{what}.{resource}") is not None,
                       f"job {name}: container {cname} has no {resource} in resources.{what}")
        sources = [dig(s, "configMapRef.name") for s in container.get("envFrom", [])]
        expect(config in sources, f"job {name}: container {cname} should take its env from ConfigMap {config}")
        expect(dig(container, "securityContext.allowPrivilegeEscalation") is False,
               f"job {name}: container {cname} should set allowPrivilegeEscalation: false")
        for mount in container.get("volumeMounts", []):
            expect(mount.get("name") in volumes,
                   f"job {name}: container {cname} mounts volume {mount.get('name')}, which the pod lacks")
            if mount.get("name") in volumes and volumes[mount["name"]] in claims:
                mounts[cname] = mount.get("mountPath")
    expect(len(mounts) == 1, f"job {name}: the claim {claim} should be mounted in its container")
    return next(iter(mounts.values()), None)


def check_manifests(documents):
    """The facts the other checks build on: names, image, mount path, config."""
    config_map = only(documents, "ConfigMap")
    claim = only(documents, "PersistentVolumeClaim")
    jobs = [d for _, d in documents if d["kind"] == "Job"]
    indexed = [j for j in jobs if dig(j, "spec.completionMode") == "Indexed"]
    others = [j for j in jobs if j not in indexed]
    if not (expect(len(indexed) == 1, "expected one Indexed Job (the shards)")
            and expect(len(others) == 1, "expected one other Job (the merge)")
            and config_map and claim):
        return None
    shards, merge = indexed[0], others[0]
    config = config_map["data"] if isinstance(config_map.get("data"), dict) else {}
    for key in CONFIG_KEYS:
        expect(isinstance(config.get(key), str), f"ConfigMap: {key} should be there, as a string")
    count, shard_count = as_int(config.get("KEL_COUNT")), as_int(config.get("KEL_SHARDS"))
    seconds, port = as_int(config.get("KEL_SECONDS")), as_int(config.get("KEL_PORT"))
    expect(shard_count is not None and shard_count >= 1, "ConfigMap: KEL_SHARDS should be a number from 1")
    expect(count is not None and shard_count is not None and count >= shard_count,
           "ConfigMap: KEL_COUNT should be a number, at least KEL_SHARDS")
    expect(port is not None and 1 <= port <= 65535, "ConfigMap: KEL_PORT should be a port number")
    expect(seconds is not None and seconds > 0,
           "ConfigMap: KEL_SECONDS should be above 0 (else the shards never complete)")
    expect(dig(shards, "spec.completions") == dig(shards, "spec.parallelism") == shard_count,
           f"Indexed Job: completions ({dig(shards, 'spec.completions')}) and parallelism "
           f"({dig(shards, 'spec.parallelism')}) should both be KEL_SHARDS ({config.get('KEL_SHARDS')})")
    deadline = dig(shards, "spec.activeDeadlineSeconds")
    expect(seconds is None or not isinstance(deadline, int) or deadline >= seconds + 300,
           f"Indexed Job: activeDeadlineSeconds ({deadline}) should leave at least 300 s beyond KEL_SECONDS")
    expect(dig(merge, "spec.completions", 1) == 1 and dig(merge, "spec.parallelism", 1) == 1,
           "merge job: should run one pod")
    expect("ReadWriteMany" in (dig(claim, "spec.accessModes") or []),
           "PersistentVolumeClaim: the shards' pods share it, so it needs ReadWriteMany")

    image = dig(shards, "spec.template.spec.containers", [{}])[0].get("image")
    config_name, claim_name = config_map["metadata"]["name"], claim["metadata"]["name"]
    mount = check_job(shards, config_name, claim_name, image)
    merge_mount = check_job(merge, config_name, claim_name, image)
    expect(mount == merge_mount, f"the shards mount the results at {mount}, the merge at {merge_mount}")

    shard_script, merge_script = container_script(shards), container_script(merge)
    for job, script in ((shards, shard_script), (merge, merge_script)):
        for variable in set(re.findall(r"\$\{?(KEL_[A-Z_]+)", script or "")):
            expect(variable in config, f"job {job['metadata']['name']}: uses ${variable}, which the ConfigMap lacks")
    if shard_script:
        expect(re.search(r"\$\(\(\s*JOB_COMPLETION_INDEX\s*\+\s*1\s*\)\)", shard_script),
               "Indexed Job: the shard number should be $((JOB_COMPLETION_INDEX + 1))")
        for option in ("--shard", "--summary-json", "--count", "--seconds"):
            expect(option in shard_script, f"Indexed Job: the script does not pass {option}")
        check_metrics(documents, shards, shard_script)
    if merge_script:
        expect("--merge" in merge_script, "merge job: the script does not run kel_bot --merge")

    container_names = [c.get("name") for c in dig(shards, "spec.template.spec.containers", [])]
    for rule in dig(shards, "spec.podFailurePolicy.rules", []):
        name = dig(rule, "onExitCodes.containerName")
        expect(name is None or name in container_names,
               f"Indexed Job: podFailurePolicy names container {name}, which the pod lacks")

    return {"config": config, "config_name": config_name, "shards": shards, "merge": merge, "image": image,
            "mount": mount, "shard_script": shard_script, "merge_script": merge_script}


def check_metrics(documents, shards, script):
    pod = dig(shards, "spec.template", {})
    match = re.search(r"--metrics\s+\S*:(\d+)", script)
    if not expect(match, "Indexed Job: the script does not pass --metrics HOST:PORT"):
        return
    port = int(match.group(1))
    ports = [p for c in pod["spec"].get("containers", []) for p in c.get("ports", [])]
    named = [p.get("name") for p in ports if p.get("containerPort") == port]
    expect(named, f"Indexed Job: no containerPort {port} for --metrics")
    annotations = dig(pod, "metadata.annotations") or {}
    expect(annotations.get("prometheus.io/port") == str(port),
           f"Indexed Job: the annotation prometheus.io/port should be \"{port}\"")
    labels = dig(pod, "metadata.labels") or {}
    for _, monitor in documents:
        if monitor["kind"] != "PodMonitor":
            continue
        selector = dig(monitor, "spec.selector.matchLabels") or {}
        expect(selector and all(labels.get(k) == v for k, v in selector.items()),
               "PodMonitor: its selector does not match the shard pods' labels")
        for endpoint in dig(monitor, "spec.podMetricsEndpoints", []):
            expect(endpoint.get("port") in named, f"PodMonitor: port {endpoint.get('port')} is not the metrics port")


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
for option in ("--summary-json", "--merge"):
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
    """Runs the two scripts as the pods would, with a stand-in kel_bot."""
    config, mount = facts["config"], facts["mount"]
    scripts = {"Indexed Job": facts["shard_script"], "merge job": facts["merge_script"]}
    for what, script in scripts.items():
        syntax = subprocess.run(["sh", "-n"], input=script, capture_output=True, text=True)
        expect(syntax.returncode == 0, f"{what}: sh -n: {syntax.stderr.strip()}")
        lint = subprocess.run(["shellcheck", "-s", "sh", "-"], input=script, capture_output=True, text=True)
        expect(lint.returncode == 0, f"{what}: shellcheck:\n{lint.stdout.strip()}")
    if not mount or problems:
        return
    with tempfile.TemporaryDirectory() as temp:
        temp = pathlib.Path(temp)
        bin_dir, results = temp / "bin", temp / "results"
        bin_dir.mkdir()
        results.mkdir()
        write_program(bin_dir, "kel_bot", STUB_KEL_BOT)
        calls = temp / "calls"
        shard_count = int(config["KEL_SHARDS"])
        # A star in the extra options must reach kel_bot as it is, not as file names.
        extra = config["KEL_EXTRA_ARGS"] + " --chat *"
        env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "STUB_CALLS": str(calls), **config,
               "KEL_EXTRA_ARGS": extra}
        # The scripts name the volume by its mount path; here it is a temporary folder.
        shard_script = facts["shard_script"].replace(mount, str(results))
        merge_script = facts["merge_script"].replace(mount, str(results))
        folder = results / config["KEL_RUN"]
        for index in range(shard_count):
            done, recorded = run_script(shard_script, {**env, "JOB_COMPLETION_INDEX": str(index)}, calls)
            shard = index + 1
            if not expect(done.returncode == 0 and len(recorded) == 1,
                          f"Indexed Job: the script of index {index} failed: {done.stderr.strip()}"):
                return
            args = recorded[0]
            pairs = {args[i]: args[i + 1] for i in range(len(args) - 1) if args[i].startswith("--")}
            wanted = {"--host": config["KEL_HOST"], "--port": config["KEL_PORT"], "--count": config["KEL_COUNT"],
                      "--seconds": config["KEL_SECONDS"], "--shard": f"{shard}/{shard_count}",
                      "--summary-json": str(folder / f"shard-{shard}.json")}
            for option, value in wanted.items():
                expect(pairs.get(option) == value,
                       f"Indexed Job: index {index} passes {option} {pairs.get(option)}, not {value}")
            expect(args[-len(extra.split()):] == extra.split(),
                   f"Indexed Job: KEL_EXTRA_ARGS did not reach kel_bot word by word: {args}")
            if problems:
                return

        # With a plan every shard reads it from the ConfigMap's file, and gets no --count.
        done, recorded = run_script(shard_script, {**env, "JOB_COMPLETION_INDEX": "0",
                                                   "KEL_PLAN": "[[stage]]\ntarget = 10\nover = \"1m\"\n"}, calls)
        if expect(done.returncode == 0 and len(recorded) == 1, f"Indexed Job: the script with a plan failed: {done.stderr.strip()}"):
            args = recorded[0]
            planned = args[args.index("--plan") + 1] if "--plan" in args[:-1] else None
            expect(planned == "/etc/kel-bot/plan.toml" and "--count" not in args,
                   f"Indexed Job: with KEL_PLAN the shard should get --plan (the mounted plan) and no --count: {args}")

        thresholds = config["KEL_THRESHOLDS"].split()
        done, recorded = run_script(merge_script, env, calls)
        wanted = ([a for t in thresholds for a in ("--threshold", t)] + ["--merge", str(folder / "all.json")]
                  + [str(folder / f"shard-{k}.json") for k in range(1, shard_count + 1)])
        expect(done.returncode == 0 and recorded == [wanted],
               f"merge job: kel_bot got {recorded}, not [{wanted}] ({done.stderr.strip()})")
        done, _ = run_script(merge_script, {**env, "STUB_EXIT": "3"}, calls)
        expect(done.returncode == 3, f"merge job: kel_bot's exit code 3 came out as {done.returncode}")
        (folder / f"shard-{shard_count}.json").unlink()
        done, recorded = run_script(merge_script, env, calls)
        expect(done.returncode != 0 and not recorded and f"shard-{shard_count}.json is missing" in done.stderr,
               "merge job: a missing shard file should fail the merge before kel_bot runs")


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
    print(os.environ["FAKE_SECONDS"], end="")
elif args[:2] == ["get", "pods"]:
    print(os.environ["FAKE_MERGE_EXIT"], end="")
"""


def check_run_script(facts):
    run = HERE / "run.sh"
    text = run.read_text()
    shards, merge = facts["shards"]["metadata"]["name"], facts["merge"]["metadata"]["name"]
    for name in (shards, merge, facts["config_name"]):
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
                "KEL_NAMESPACE": "load", "FAKE_SECONDS": "300", "FAKE_MERGE_EXIT": "0",
                "FAKE_JOB_" + shards.replace("-", "_"): "Complete",
                "FAKE_JOB_" + merge.replace("-", "_"): "Complete"}

        def play(**changes):
            if calls.exists():
                calls.unlink()
            done = subprocess.run(["bash", str(run)], env={**base, **changes}, capture_output=True, text=True,
                                  timeout=60)
            recorded = [json.loads(line) for line in calls.read_text().splitlines()] if calls.exists() else []
            return done, recorded

        def applied(recorded):
            return [yaml.safe_load(c["stdin"]) for c in recorded if c["stdin"] is not None]

        done, recorded = play()
        if not expect(done.returncode == 0, f"run.sh: exit code {done.returncode} on a good run: {done.stderr}"):
            return
        expect(all(c["args"][:2] == ["--namespace", "load"] for c in recorded),
               "run.sh: not every kubectl call went to KEL_NAMESPACE")
        verbs = [" ".join(c["args"][2:4]) for c in recorded]
        steps = [verbs.index(v) if v in verbs else -1
                 for v in ("delete job", "apply -f", "patch configmap")]
        steps.append(next((i for i, c in enumerate(recorded) if c["stdin"] is not None), -1))
        steps += [verbs.index(v) if v in verbs else -1 for v in ("get job", "logs job/" + merge)]
        expect(-1 not in steps and steps == sorted(steps),
               f"run.sh: kubectl calls in an unexpected order: {verbs}")
        jobs = applied(recorded)
        expect([j["metadata"]["name"] for j in jobs] == [shards, merge],
               f"run.sh: applied {[j['metadata']['name'] for j in jobs]}, not {shards} then {merge}")
        expect(all(c["image"] == image for j in jobs for c in j["spec"]["template"]["spec"]["containers"]),
               "run.sh: the jobs it applied do not run KEL_IMAGE")
        patch = next((c["args"] for c in recorded if c["args"][2:3] == ["patch"]), [])
        expect(re.search(r'"KEL_RUN":"run-\d{8}-\d{6}"', " ".join(patch)),
               f"run.sh: each run should get its own KEL_RUN: {patch}")

        done, recorded = play(FAKE_MERGE_EXIT="3", **{"FAKE_JOB_" + merge.replace("-", "_"): "Failed"})
        expect(done.returncode == 3, f"run.sh: a failed pass mark should give exit code 3, not {done.returncode}")
        done, recorded = play(**{"FAKE_JOB_" + shards.replace("-", "_"): "Failed"})
        expect(done.returncode == 1 and [j["metadata"]["name"] for j in applied(recorded)] == [shards],
               "run.sh: a failed shard job should end the run (exit 1) without a merge")
        done, recorded = play(FAKE_SECONDS="0")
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
        section("the containers' scripts, run with a stand-in kel_bot", check_container_scripts, facts)
    if facts and not problems:
        section("run.sh, run against a stand-in kubectl", check_run_script, facts)
    check_run_stage_libraries()
    for problem in problems:
        print(f"check: FAIL {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
