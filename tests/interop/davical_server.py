#!/usr/bin/env python3
"""DAViCal for the tests, with everything it keeps in one folder.

    davical_server.py --template DIR PORT FOLDER USER PASSWORD

serves DAViCal at http://127.0.0.1:PORT/caldav.php/ from FOLDER: a PostgreSQL cluster of its own
(listening on a unix socket in FOLDER only, no TCP port), PHP's built-in web server on
127.0.0.1:PORT, and a configuration of our own beside a tree of links to DAViCal's pages, so
that DAViCal's configuration in /etc is neither read nor needed. USER may log in with PASSWORD.

Making the cluster and DAViCal's database takes about a second (a start from a copy of it a
third of one), so it is done once, into DIR-VERSIONS (the versions of DAViCal and PostgreSQL;
shared by every test of a build, made under a lock), and copied into each FOLDER. A FOLDER that
already holds a cluster (a server started again) keeps it. With KROMO_DAVICAL_DEBUG set in its
environment, DAViCal logs every request and answer on the standard error.

PostgreSQL refuses to run as root: run as root, the database server runs as the user
"postgres" (or "nobody"). It ends with this script: stopped on SIGTERM or SIGINT, and killed by
the kernel when this script dies any other way.
"""

import ctypes
import fcntl
import glob
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

DAVICAL = "/usr/share/davical"
PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def postgres_bin(program):
    found = sorted(glob.glob(f"/usr/lib/postgresql/*/bin/{program}"),
                   key=lambda p: int(p.split("/")[4]))
    if not found:
        sys.exit(f"davical_server: no PostgreSQL {program} under /usr/lib/postgresql")
    return found[-1]


def versioned(template):
    """The template's folder for these versions of DAViCal and PostgreSQL: one made by others
    is never used."""
    with open(f"{DAVICAL}/htdocs/always.php") as f:
        found = re.search(r"version_string\s*=\s*'([^']+)'", f.read())
    davical = found.group(1) if found else "unknown"
    postgres = postgres_bin("postgres").split("/")[4]
    return f"{template}-{davical}-pg{postgres}"


def database_user():
    """The account PostgreSQL runs as: ours, or an unprivileged one when we are root."""
    if os.geteuid() != 0:
        return None
    for name in ("postgres", "nobody"):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            pass
    sys.exit("davical_server: running as root and no unprivileged user to run PostgreSQL as")


def child_setup(account):
    """In the child before exec: drop to `account`, then die with this script."""

    def setup():
        if account is not None:
            os.setgroups([])
            os.setgid(account.pw_gid)
            os.setuid(account.pw_uid)
        # Set after the change of user, which clears it.
        _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)

    return setup


def give_to(account, *paths):
    if account is None:
        return
    for path in paths:
        os.chown(path, account.pw_uid, account.pw_gid)


def start_postgres(account, pgdata, socket_dir, log):
    # No TCP at all; durability is not wanted from a test's database, speed is. The server's
    # zone is UTC whatever the zone of the test that made the template or runs it.
    proc = subprocess.Popen(
        [postgres_bin("postgres"), "-D", pgdata, "-k", socket_dir, "-c", "listen_addresses=",
         "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off",
         "-c", "timezone=UTC", "-c", "log_timezone=UTC"],
        stdout=log, stderr=log, preexec_fn=child_setup(account))
    env = dict(os.environ, PGHOST=socket_dir, PGUSER="postgres")
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"davical_server: postgres ended at start ({proc.returncode})")
        if subprocess.run([postgres_bin("pg_isready"), "-q"], env=env).returncode == 0:
            return proc
        time.sleep(0.05)
    proc.kill()
    sys.exit("davical_server: postgres did not answer in 20 s")


def stop_postgres(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGINT)  # fast shutdown: ends the sessions, writes, exits
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def make_template(template, account):
    """Makes the cluster with DAViCal's database into `template` unless it is there."""
    parent = os.path.dirname(os.path.abspath(template))
    os.makedirs(parent, exist_ok=True)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isdir(template):
            return
        # Made where the database's user can reach it whatever the build folder's parents allow
        # (a checkout in root's home), then copied beside the template and renamed into place,
        # so that a template there is always whole.
        work = tempfile.mkdtemp(prefix="kromo-davical-")
        staging = tempfile.mkdtemp(prefix=os.path.basename(template) + ".", dir=parent)
        try:
            os.chmod(work, 0o711)  # the database's user must reach its folders
            pgdata, socket_dir = os.path.join(work, "pgdata"), os.path.join(work, "run")
            os.mkdir(pgdata, 0o700)
            os.mkdir(socket_dir, 0o755)
            give_to(account, pgdata, socket_dir)
            with open(os.path.join(staging, "make.log"), "w") as log:
                subprocess.run([postgres_bin("initdb"), "-D", pgdata, "-U", "postgres",
                                "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"],
                               stdout=log, stderr=log, check=True,
                               preexec_fn=child_setup(account))
                proc = start_postgres(account, pgdata, socket_dir, log)
                try:
                    env = dict(os.environ, PGHOST=socket_dir, PGUSER="postgres")
                    # DAViCal's own script: its roles, its tables, its functions and base data.
                    made = subprocess.run(
                        ["sh", f"{DAVICAL}/dba/create-database.sh", "davical", "admin-password"],
                        env=env, stdout=log, stderr=log)
                    if made.returncode != 0:
                        log.flush()
                        with open(log.name) as f:
                            sys.exit("davical_server: create-database.sh failed:\n" + f.read())
                finally:
                    stop_postgres(proc)
            subprocess.run(["cp", "-a", pgdata, os.path.join(staging, "pgdata")], check=True)
            os.rename(staging, template)
        except BaseException:
            shutil.rmtree(staging, ignore_errors=True)
            raise
        finally:
            shutil.rmtree(work, ignore_errors=True)


def add_user(socket_dir, user, password):
    """The login `user` with its principal, whose path /USER/ is its calendar home."""
    sql = """
INSERT INTO usr (active, email_ok, updated, username, password, fullname, email)
    VALUES (TRUE, current_date, current_date, :'user', '**' || :'password', :'user',
            :'user' || '@example.net');
INSERT INTO principal (type_id, user_no, displayname, default_privileges)
    SELECT 1, user_no, fullname, 0::BIT(24) FROM usr WHERE username = :'user';
"""
    env = dict(os.environ, PGHOST=socket_dir, PGUSER="postgres")
    subprocess.run([postgres_bin("psql"), "-qX", "-v", "ON_ERROR_STOP=1", "-v", f"user={user}",
                    "-v", f"password={password}", "-d", "davical"],
                   input=sql, text=True, env=env, check=True, stdout=subprocess.DEVNULL)


def write_pages(folder, socket_dir):
    """DAViCal's pages as links beside a configuration of ours at ../config/config.php."""
    htdocs = os.path.join(folder, "htdocs")
    if os.path.isdir(htdocs):
        shutil.rmtree(htdocs)
    os.mkdir(htdocs)
    for name in os.listdir(f"{DAVICAL}/htdocs"):
        os.symlink(f"{DAVICAL}/htdocs/{name}", os.path.join(htdocs, name))
    for name in ("inc", "locale"):
        if not os.path.lexists(os.path.join(folder, name)):
            os.symlink(f"{DAVICAL}/{name}", os.path.join(folder, name))
    os.makedirs(os.path.join(folder, "config"), exist_ok=True)
    with open(os.path.join(folder, "config", "config.php"), "w") as f:
        f.write("<?php\n"
                f"$c->pg_connect[] = 'host={socket_dir} dbname=davical user=davical_app';\n"
                "$c->admin_email = 'admin@example.net';\n"
                # Every request and answer in the log, for finding out what went wrong.
                "if (getenv('KROMO_DAVICAL_DEBUG')) {\n"
                "    $c->dbg['request'] = 1;\n"
                "    $c->dbg['response'] = 1;\n"
                "}\n")
    # The built-in server hands "/caldav.php/..." to caldav.php with the rest as PATH_INFO;
    # the well-known addresses go there too, as DAViCal's web-server configuration sends them.
    with open(os.path.join(htdocs, "router.php"), "w") as f:
        f.write("""<?php
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
if (str_starts_with($path, '/.well-known/')) {
    $_SERVER['PATH_INFO'] = $path;
    $_SERVER['SCRIPT_NAME'] = '/caldav.php';
    chdir(__DIR__);
    require 'caldav.php';
    return true;
}
chdir(__DIR__);
return false;
""")
    return htdocs


def main():
    args = sys.argv[1:]
    if len(args) != 6 or args[0] != "--template":
        sys.exit(__doc__)
    template, port, folder, user, password = args[1], int(args[2]), args[3], args[4], args[5]
    folder = os.path.abspath(folder)
    account = database_user()
    template = versioned(template)
    make_template(template, account)

    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o711)
    pgdata, socket_dir = os.path.join(folder, "pgdata"), os.path.join(folder, "run")
    fresh = not os.path.isdir(pgdata)
    if fresh:
        subprocess.run(["cp", "-a", os.path.join(template, "pgdata"), pgdata], check=True)
    os.makedirs(socket_dir, 0o755, exist_ok=True)
    give_to(account, socket_dir)

    log = sys.stderr
    # A signal ends the wait for PHP, never a wait of its own: a wait inside the handler would
    # block on the lock that the interrupted wait holds.
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGINT, stopped)
    postgres = start_postgres(account, pgdata, socket_dir, log)
    php = None
    code = 0
    try:
        if fresh:
            add_user(socket_dir, user, password)
        htdocs = write_pages(folder, socket_dir)
        # DAViCal reads /etc/davical/config.php first when it exists (Debian's package installs
        # one); PHP's open_basedir makes that file invisible, so ours is the one found. Its zone
        # (for PHP and its database sessions) is PHP's, UTC here whatever the machine's php.ini.
        allowed = ":".join([folder, DAVICAL, "/usr/share/awl", "/usr/share/php"])
        php = subprocess.Popen(
            ["php", "-d", f"open_basedir={allowed}", "-d", "display_errors=stderr",
             "-d", "log_errors=On", "-d", "date.timezone=UTC",
             "-S", f"127.0.0.1:{port}", "-t", htdocs, os.path.join(htdocs, "router.php")],
            cwd=htdocs, stdout=log, stderr=log, preexec_fn=child_setup(None))
        code = php.wait()
    except Stopped:
        pass
    finally:
        if php is not None and php.poll() is None:
            php.terminate()
            php.wait()
        stop_postgres(postgres)
    sys.exit(code)


class Stopped(Exception):
    pass


def stopped(*_):
    raise Stopped()

if __name__ == "__main__":
    main()
