#!/usr/bin/env python3
# Fails when a configured build uses a system header or library whose Debian package
# scripts/install-deps.sh neither lists nor pulls in through Depends/Pre-Depends.
#
# Usage: scripts/check-deps.py BUILD_DIR [BUILD_DIR ...]
#   BUILD_DIR: a configured (not necessarily built) CMake build made with the Ninja generator.
#
# The compiler names the headers (it reruns every compile command in dependency-only mode) and the
# driver names the libraries (it prints each link step's real linker command under -###), so what
# is checked is what the build opens on this machine, implicit runtimes included.
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SCRIPT_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(SCRIPT_DIR)
INSTALL_LIST = os.path.join(SCRIPT_DIR, "install-deps.sh")

# Library-like inputs of a link line; anything else positional is an option's value.
LIBRARY_FILE = re.compile(r"\.(o|a|so)(\.[0-9]+)*$")
# Linker options whose separate value names a file the link reads.
FILE_OPTIONS = {"-T", "--script", "--version-script", "--dynamic-list", "-plugin",
                "-dynamic-linker", "--dynamic-linker"}
# Linker and driver options whose separate value is not an input.
VALUE_OPTIONS = {"-o", "-soname", "-h", "-m", "-z", "-rpath", "-rpath-link", "-Map", "-e", "-u",
                 "-y", "-plugin-opt", "--sysroot", "-x"}
LINKER_PROGRAM = re.compile(r"^(collect2|ld|ld\.\w+|[\w.-]+-ld(\.\w+)?|lld|mold)$")


def fail_usage(message):
    print(f"check-deps: {message}", file=sys.stderr)
    sys.exit(2)


# ---------------------------------------------------------------------------------------------
# Headers: the compiler's own dependency list of every translation unit.

DEP_FLAGS_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ", "-MJ"}
DEP_FLAGS = {"-c", "-M", "-MM", "-MD", "-MMD", "-MP", "-MG"}


def dependency_command(entry, depfile):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out, i = [], 0
    while i < len(args):
        a = args[i]
        if a in DEP_FLAGS_WITH_VALUE:
            i += 2
            continue
        if a not in DEP_FLAGS:
            out.append(a)
        i += 1
    return out + ["-M", "-MF", depfile]


def parse_depfile(text):
    """Prerequisites of a make rule as written by -M: continuations, '\\ ' and '$$' escapes."""
    text = text.replace("\\\r\n", " ").replace("\\\n", " ")
    deps, word, seen_colon, i = [], "", False, 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in " #":
            word += text[i + 1]
            i += 2
            continue
        if c == "$" and text[i + 1:i + 2] == "$":
            word += "$"
            i += 2
            continue
        if c.isspace():
            if word and seen_colon:
                deps.append(word)
            word = ""
        elif c == ":" and not seen_colon and (i + 1 == len(text) or text[i + 1].isspace()):
            seen_colon, word = True, ""
        else:
            word += c
        i += 1
    if word and seen_colon:
        deps.append(word)
    return deps


def list_headers(entry, depfile):
    directory = entry["directory"]
    cmd = dependency_command(entry, depfile)
    proc = subprocess.run(cmd, cwd=directory, capture_output=True, text=True)
    if proc.returncode != 0:
        return None, proc.stderr
    with open(depfile) as f:
        deps = parse_depfile(f.read())
    return [os.path.join(directory, d) for d in deps], None


# ---------------------------------------------------------------------------------------------
# Link lines: parsed from build.ninja as ninja itself would expand them.

def ninja_eval(text, lookup):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "$":
            out.append(c)
            i += 1
            continue
        nxt = text[i + 1:i + 2]
        if nxt in ("$", " ", ":"):
            out.append(nxt)
            i += 2
        elif nxt == "{":
            end = text.index("}", i)
            out.append(lookup(text[i + 2:end]))
            i = end + 1
        else:
            m = re.match(r"[A-Za-z0-9_-]+", text[i + 1:])
            if not m:
                out.append("$")
                i += 1
                continue
            out.append(lookup(m.group(0)))
            i += 1 + len(m.group(0))
    return "".join(out)


def ninja_split_paths(text):
    """Splits a build line's path list on unescaped spaces, keeping the escapes for ninja_eval."""
    paths, word, i = [], "", 0
    while i < len(text):
        if text[i] == "$" and i + 1 < len(text):
            word += text[i:i + 2]
            i += 2
        elif text[i] == " ":
            if word:
                paths.append(word)
            word = ""
            i += 1
        else:
            word += text[i]
            i += 1
    if word:
        paths.append(word)
    return paths


def ninja_logical_lines(path):
    with open(path) as f:
        raw = f.read().split("\n")
    line = ""
    for part in raw:
        # A continued line goes on without its leading blanks.
        text = part.lstrip() if line else part
        dollars = len(text) - len(text.rstrip("$"))
        if dollars % 2 == 1:
            line += text[:-1]
            continue
        yield line + text
        line = ""
    if line:
        yield line


def read_ninja(path, scope, rules, builds):
    base = os.path.dirname(path)
    current = None
    for line in ninja_logical_lines(path):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line[0] in " \t":
            if current is not None:
                name, _, value = line.strip().partition("=")
                current[name.strip()] = value.strip()
            continue
        current = None
        word = line.split(None, 1)[0]
        if word == "rule":
            current = rules.setdefault(line.split()[1], {})
        elif word == "build":
            outs, _, rest = line[len("build "):].partition(": ")
            # A ':' inside a path is escaped as '$:', so the first bare ': ' ends the outputs.
            while outs.endswith("$"):
                more, _, rest = rest.partition(": ")
                outs += ": " + more
            parts = ninja_split_paths(rest)
            rule, inputs = parts[0], []
            for p in parts[1:]:
                if p in ("|", "||", "|@"):
                    break
                inputs.append(ninja_eval(p, lambda n: scope.get(n, "")))
            current = {}
            builds.append({"outs": [ninja_eval(o, lambda n: scope.get(n, ""))
                                    for o in ninja_split_paths(outs.split(" | ")[0])],
                           "rule": rule, "inputs": inputs, "vars": current,
                           "scope": scope})
        elif word in ("include", "subninja"):
            target = ninja_eval(line.split(None, 1)[1].strip(), lambda n: scope.get(n, ""))
            read_ninja(os.path.join(base, target),
                       scope if word == "include" else dict(scope), rules, builds)
        elif word in ("pool", "default"):
            current = {} if word == "pool" else None
        else:
            name, eq, value = line.partition("=")
            if eq:
                scope[name.strip()] = ninja_eval(value.strip(), lambda n: scope.get(n, ""))


def link_steps(build_dir):
    """(target, argv) of every step that links, with $in and the rule's variables expanded."""
    scope, rules, builds = {}, {}, []
    read_ninja(os.path.join(build_dir, "build.ninja"), scope, rules, builds)
    steps = []
    for b in builds:
        rule = b["rule"]
        if "_LINKER__" not in rule or "STATIC_LIBRARY" in rule or rule not in rules:
            continue
        command = rules[rule].get("command", "")
        # Keep the link itself: drop PRE_LINK and POST_BUILD around it.
        segments = command.split(" && ")
        linking = [s for s in segments if "$LINK_LIBRARIES" in s or "$in" in s or "${in}" in s]
        command = linking[0] if linking else command
        bscope = b["scope"]

        def build_var(name, b=b, bscope=bscope):
            return ninja_eval(b["vars"].get(name, ""), lambda n: bscope.get(n, "")) \
                if name in b["vars"] else bscope.get(name, "")

        def lookup(name, b=b, build_var=build_var):
            if name == "in":
                return " ".join(shlex.quote(p) for p in b["inputs"])
            if name == "out":
                return " ".join(shlex.quote(p) for p in b["outs"])
            if name in b["vars"]:
                return build_var(name)
            if name in rules[b["rule"]] and name != "command":
                return ninja_eval(rules[b["rule"]][name], lookup)
            return b["scope"].get(name, "")

        argv = shlex.split(ninja_eval(command, lookup))
        target = build_var("TARGET_FILE") or b["outs"][0]
        steps.append((target, argv))
    return steps


def link_inputs(args, cwd):
    """Search dirs, -l names (with static preference) and files that one link line reads."""
    dirs, names, files = [], [], []
    static, stack = False, []
    expanded = []
    for a in args:
        expanded.extend(a[4:].split(",") if a.startswith("-Wl,") else [a])
    i = 0
    while i < len(expanded):
        a = expanded[i]
        value = expanded[i + 1] if i + 1 < len(expanded) else None
        if a == "-Xlinker":
            i += 1
            continue
        if a in VALUE_OPTIONS:
            i += 2
            continue
        if a in FILE_OPTIONS and value is not None:
            files.append(os.path.join(cwd, value))
            i += 2
            continue
        opt, eq, val = a.partition("=")
        if eq and opt in FILE_OPTIONS and val.startswith("/"):
            files.append(val)
        elif a in ("-L", "--library-path") and value is not None:
            dirs.append(os.path.join(cwd, value))
            i += 1
        elif a.startswith("-L"):
            dirs.append(os.path.join(cwd, a[2:]))
        elif a.startswith("--library-path="):
            dirs.append(os.path.join(cwd, a.split("=", 1)[1]))
        elif a in ("-l", "--library") and value is not None:
            names.append((value, static))
            i += 1
        elif a.startswith("-l"):
            names.append((a[2:], static))
        elif a.startswith("--library="):
            names.append((a.split("=", 1)[1], static))
        elif a in ("-static", "-Bstatic", "-dn", "-non_shared"):
            static = True
        elif a in ("-Bdynamic", "-dy", "-call_shared"):
            static = False
        elif a == "--push-state":
            stack.append(static)
        elif a == "--pop-state" and stack:
            static = stack.pop()
        elif not a.startswith("-") and LIBRARY_FILE.search(a):
            files.append(os.path.join(cwd, a))
        i += 1
    return dirs, names, files


def find_library(name, static, dirs):
    candidates = [name[1:]] if name.startswith(":") else \
        ([f"lib{name}.a"] if static else [f"lib{name}.so", f"lib{name}.a"])
    for d in dirs:
        for c in candidates:
            p = os.path.join(d, c)
            if os.path.isfile(p):
                return p
    return None


_search_dirs = {}


def compiler_search_dirs(driver, cwd):
    if driver not in _search_dirs:
        dirs = []
        try:
            out = subprocess.run([driver, "-print-search-dirs"], cwd=cwd,
                                 capture_output=True, text=True).stdout
            for line in out.splitlines():
                if line.startswith("libraries:"):
                    dirs = [d for d in line.split("=", 1)[1].split(":") if d]
        except OSError:
            pass
        _search_dirs[driver] = dirs
    return _search_dirs[driver]


def linker_script_inputs(path):
    """Inputs named by a linker script such as libc.so, or None for a real object or archive."""
    try:
        with open(path, "rb") as f:
            head = f.read(65536)
    except OSError:
        return None
    if head.startswith(b"\x7fELF") or head.startswith(b"!<arch>") or b"\0" in head:
        return None
    text = re.sub(r"/\*.*?\*/", " ", head.decode("utf-8", "replace"), flags=re.S)
    found = []
    for m in re.finditer(r"\b(GROUP|INPUT)\s*\(", text):
        depth, j = 1, m.end()
        while j < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[j], 0)
            j += 1
        for word in re.split(r"[\s,()]+", text[m.end():j - 1]):
            if word and word != "AS_NEEDED":
                found.append(word)
    return found


def inspect_link(target, argv, build_dir, placeholder):
    """Every file one link step reads, as (path, None) or (None, problem)."""
    results, tools = [], [argv[0]]
    # Inputs the build has not made yet would stop clang's -###; stand in an empty object.
    probe, skip_next = [], False
    for a in argv:
        if skip_next or a.startswith("-"):
            probe.append(a)
            skip_next = a == "-o"
            continue
        path = os.path.join(build_dir, a)
        inside = os.path.realpath(path).startswith(os.path.realpath(build_dir) + os.sep)
        probe.append(placeholder if inside and not os.path.exists(path) else a)
    proc = subprocess.run(probe + ["-###"], cwd=build_dir, capture_output=True, text=True)
    linker_line = None
    for line in proc.stderr.splitlines():
        if not line.startswith(" "):
            continue
        try:
            words = shlex.split(line)
        except ValueError:
            continue
        if words and LINKER_PROGRAM.match(os.path.basename(words[0])):
            linker_line = words
    errors = [l for l in proc.stderr.splitlines() if "error:" in l]
    if proc.returncode != 0 or errors or linker_line is None:
        results.append((None, f"the driver could not show the link of {target}:\n"
                              + "\n".join(errors or proc.stderr.splitlines()[-5:])))
        lines = [argv]
    else:
        lines = [argv, linker_line]
        tools.append(linker_line[0])
    for words in lines:
        dirs, names, files = link_inputs(words[1:], build_dir)
        pending = [(f, None) for f in files] + [(None, n) for n in names]
        seen = set()
        while pending:
            path, lib = pending.pop(0)
            if lib is not None:
                name, static = lib
                path = find_library(name, static, dirs) or \
                    find_library(name, static, compiler_search_dirs(argv[0], build_dir))
                if path is None:
                    results.append((None, f"-l{name} (linked into {target}) is in none of the "
                                          "library search dirs of that link"))
                    continue
            if path in seen:
                continue
            seen.add(path)
            results.append((path, None))
            for word in linker_script_inputs(path) or []:
                if word.startswith("-l"):
                    pending.append((None, (word[2:], False)))
                elif word.startswith("/"):
                    pending.append((word, None))
                else:
                    near = [d for d in (build_dir, os.path.dirname(path)) + tuple(dirs)
                            if os.path.isfile(os.path.join(d, word))]
                    pending.append((os.path.join(near[0], word) if near else word, None))
    return target, results, tools


# ---------------------------------------------------------------------------------------------
# Packages: who owns each file, and what the install list brings.

USR_MERGED = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")
HOW = {"header": "used by", "library": "linked into", "tool": "run for"}


def canonical(path):
    """The path with its directories resolved but not its last part, which may be a packaged
    symlink such as libfoo.so."""
    path = os.path.abspath(path)
    return os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))


def path_forms(path):
    """Names dpkg may know a file by: as given, through resolved directories, fully resolved;
    each also under its other merged-/usr spelling."""
    forms = {os.path.normpath(path), canonical(path), os.path.realpath(path)}
    for f in list(forms):
        top = f.split("/")
        if len(top) > 3 and top[1] == "usr" and top[2] in USR_MERGED:
            forms.add("/" + "/".join(top[2:]))
        elif len(top) > 2 and top[1] in USR_MERGED:
            forms.add("/usr" + f)
    return forms


def dpkg_owners(paths):
    owners = {}
    paths = sorted(paths)
    chunks = [paths[i:i + 2000] for i in range(0, len(paths), 2000)]

    def query(chunk):
        escaped = [re.sub(r"([*?\[\]\\])", r"\\\1", p) for p in chunk]
        return subprocess.run(["dpkg-query", "-S"] + escaped, capture_output=True,
                              text=True).stdout

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for out in pool.map(query, chunks):
            for line in out.splitlines():
                if line.startswith(("diversion by", "local diversion")):
                    continue
                pkgs, sep, path = line.partition(": ")
                if sep:
                    names = {p.strip().split(":")[0] for p in pkgs.split(",")}
                    owners.setdefault(path, set()).update(names)
    return owners


def listed_packages(path):
    with open(path) as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    m = re.search(r"^\s*packages=\((.*?)\)", text, re.S | re.M)
    if not m:
        fail_usage(f"no packages=( ... ) list in {path}")
    return m.group(1).split()


def dependency_names(field):
    """Groups of alternatives of a Depends-style field, versions and arch qualifiers dropped."""
    groups = []
    for group in field.split(","):
        alts = []
        for alt in group.split("|"):
            name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", alt).strip().split(":")[0]
            if name:
                alts.append(name)
        if alts:
            groups.append(alts)
    return groups


def installed_packages():
    fmt = "${Package}\t${db:Status-Status}\t${Essential}\t${Priority}\t${Provides}\t" \
          "${Depends}\t${Pre-Depends}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fmt], capture_output=True,
                         text=True, check=True).stdout
    deps, providers, base = {}, {}, set()
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) != 7 or fields[1] != "installed":
            continue
        name, _, essential, priority, provides, depends, predepends = fields
        deps.setdefault(name, []).extend(dependency_names(depends + "," + predepends))
        for group in dependency_names(provides):
            providers.setdefault(group[0], set()).add(name)
        if essential == "yes" or priority == "required":
            base.add(name)
    return deps, providers, base


def closure(roots, deps, providers):
    def resolve(name):
        if name in deps:
            return [name]
        return sorted(providers.get(name, ()))

    present, todo = set(), []
    for r in roots:
        todo.extend(resolve(r))
    while todo:
        name = todo.pop()
        if name in present:
            continue
        present.add(name)
        for alts in deps.get(name, ()):
            for alt in alts:
                chosen = resolve(alt)
                if chosen:
                    todo.extend(chosen)
                    break
    return present


# ---------------------------------------------------------------------------------------------

def main(argv):
    start = time.monotonic()
    if not argv:
        fail_usage("usage: scripts/check-deps.py BUILD_DIR [BUILD_DIR ...]")
    build_dirs = [os.path.realpath(d) for d in argv]
    own_roots = {REPO_DIR}
    for d in build_dirs:
        for needed in ("compile_commands.json", "build.ninja", "CMakeCache.txt"):
            if not os.path.isfile(os.path.join(d, needed)):
                fail_usage(f"{d} has no {needed}: configure it with CMake's Ninja generator first")
        with open(os.path.join(d, "CMakeCache.txt")) as f:
            m = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M)
        if m:
            own_roots.add(m.group(1))
    source_roots = [os.path.realpath(r) + os.sep for r in own_roots]
    own_roots = source_roots + [d + os.sep for d in build_dirs]

    def own(path):
        return any(p.startswith(r) for p in (os.path.abspath(path), os.path.realpath(path))
                   for r in own_roots)

    def shown(path):
        roots = [r for r in source_roots if path.startswith(r)]
        return os.path.relpath(path, max(roots, key=len)) if roots else path

    problems = []
    used = {}  # path -> (kind, who uses it)

    def use(path, kind, user):
        if kind == "tool" and os.sep not in path:
            path = shutil.which(path) or path
        if not own(path):
            used.setdefault(canonical(path), (kind, user))

    with tempfile.TemporaryDirectory(prefix="check-deps-") as tmp, \
            concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        placeholder = os.path.join(tmp, "input.o")
        open(placeholder, "w").close()
        compiles, links = [], []
        for d in build_dirs:
            with open(os.path.join(d, "compile_commands.json")) as f:
                for entry in json.load(f):
                    depfile = os.path.join(tmp, f"{len(compiles)}.d")
                    compiles.append((entry, pool.submit(list_headers, entry, depfile)))
            for target, args in link_steps(d):
                links.append(pool.submit(inspect_link, target, args, d, placeholder))
        for entry, job in compiles:
            headers, error = job.result()
            source = shown(os.path.realpath(os.path.join(entry["directory"], entry["file"])))
            use((entry.get("arguments") or shlex.split(entry["command"]))[0], "tool", source)
            if error is not None:
                sys.stderr.write(error)
                problems.append(f"the compiler could not list the headers of {source} "
                                 "(its error is above)")
                continue
            for h in headers:
                use(h, "header", source)
        for job in links:
            target, results, tools = job.result()
            for path, problem in results:
                if problem:
                    problems.append(problem)
                elif path == placeholder:
                    continue
                elif not os.path.exists(path):
                    if not own(path):
                        problems.append(f"{path} (linked into {target}) does not exist")
                else:
                    use(path, "library", target)
            for t in tools:
                use(t, "tool", target)

    forms = {p: path_forms(p) for p in used}
    owners = dpkg_owners(set().union(*forms.values()) if forms else set())
    deps, providers, base = installed_packages()
    listed = listed_packages(INSTALL_LIST)
    list_name = os.path.relpath(INSTALL_LIST, REPO_DIR)
    for name in listed:
        if name not in deps and name not in providers:
            print(f"check-deps: note: {name} from {list_name} is not installed here, "
                  "so what it pulls in is not known", file=sys.stderr)
    present = closure(list(listed) + sorted(base), deps, providers)

    missing = {}  # package -> (path, kind, user)
    packages = set()
    for path, (kind, user) in sorted(used.items()):
        known = [owners[f] for f in forms[path] if f in owners]
        if not known:
            problems.append(f"{path} ({HOW[kind]} {user}) belongs to no Debian package, so no "
                            "install list can bring it")
            continue
        for pkgs in known:
            packages.update(pkgs)
            if not pkgs & present:
                missing.setdefault(" or ".join(sorted(pkgs)), (path, kind, user))
    for pkg, (path, kind, user) in sorted(missing.items()):
        problems.append(f"{path} ({HOW[kind]} {user}) comes from {pkg}, which {list_name} neither "
                        "lists nor pulls in")

    problems = list(dict.fromkeys(problems))
    for p in problems:
        print(f"check-deps: {p}", file=sys.stderr)
    kinds = [k for k, _ in used.values()]
    summary = (f"{kinds.count('header')} headers, {kinds.count('library')} libraries and "
               f"{kinds.count('tool')} tools from {len(packages)} packages in "
               f"{len(build_dirs)} build dir(s), {time.monotonic() - start:.1f}s")
    if problems:
        print(f"check-deps: FAILED: {len(problems)} problem(s); checked {summary}",
              file=sys.stderr)
        return 1
    print(f"check-deps: all brought by {list_name}: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
