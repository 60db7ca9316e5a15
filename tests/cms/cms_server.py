#!/usr/bin/env python3
"""A real CMS from Debian on a loopback port, with throw-away data, for the
fill profiles' end-to-end tests.

    cms_server.py dokuwiki|mediawiki|wordpress|wordpress-classic --dir DIR --port-file FILE

Sets the CMS up under DIR (its own nginx, php-fpm and, for WordPress, MariaDB
configuration, sockets and data; nothing under /etc or /var is read or
changed), starts it, writes the port to FILE once the CMS answers, and runs
until SIGTERM or SIGINT, then stops every server it started.

Accounts: the administrator is "corvana-admin" with the password below.
DokuWiki and MediaWiki allow anonymous editing; WordPress needs a login.

Exit status: 0 stopped on request, 1 a server or the set-up failed (the
reason on standard error), 77 a needed package is not installed.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

ADMIN = "corvana-admin"
PASSWORD = "Corvana-test-2024"
START_LIMIT_S = 90

DOKUWIKI_DIR = "/usr/share/dokuwiki"
MEDIAWIKI_DIR = "/usr/share/mediawiki"
WORDPRESS_DIR = "/usr/share/wordpress"


class SetupError(Exception):
    pass


def find(program, folders=("/usr/sbin", "/usr/bin", "/sbin", "/bin")):
    found = shutil.which(program)
    if found:
        return found
    for folder in folders:
        path = os.path.join(folder, program)
        if os.access(path, os.X_OK):
            return path
    return None


def php_fpm_binary():
    for name in ("php-fpm", "php-fpm8.2"):
        found = find(name)
        if found:
            return found
    return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def write(path, text, mode=0o644):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, mode)


def php_quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def run(argv, limit_s=120, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=limit_s, **kwargs)
    if done.returncode != 0:
        raise SetupError("%s failed (%d):\n%s%s" % (argv[0], done.returncode, done.stdout,
                                                   done.stderr))
    return done.stdout


def wait_until(check, what, limit_s=START_LIMIT_S, servers=()):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        for server in servers:
            if server.poll() is not None:
                raise SetupError("%s ended while waiting for %s" % (server.args[0], what))
        if check():
            return
        time.sleep(0.2)
    raise SetupError("gave up waiting for " + what)


def answers(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as reply:
            return reply.status == 200
    except Exception:  # noqa: BLE001 - not up yet, whatever the reason
        return False


class Cms:
    """One CMS: its web root, PHP settings and set-up steps."""

    packages = ()
    probe = "/"

    def __init__(self, folder, port):
        self.folder = folder
        self.port = port
        self.origin = "http://127.0.0.1:%d" % port

    def missing(self):
        return [path for path in self.packages if not os.path.exists(path)]

    def prepare(self):
        """Files and configuration before the servers start."""

    def php_settings(self):
        return {}

    def php_environment(self):
        return {}

    def start_database(self, servers):
        """Database servers this CMS needs, appended to servers."""

    def install(self):
        """Steps that need the database or PHP, before the web server runs."""

    def root(self):
        raise NotImplementedError


class DokuWiki(Cms):
    packages = (DOKUWIKI_DIR + "/doku.php", "/etc/dokuwiki/dokuwiki.php")
    probe = "/doku.php?id=start"

    def prepare(self):
        conf = os.path.join(self.folder, "dokuwiki-conf")
        data = os.path.join(self.folder, "dokuwiki-data")
        os.makedirs(conf)
        for sub in ("pages", "attic", "meta", "media", "media_attic", "media_meta", "cache",
                    "index", "locks", "tmp", "log"):
            os.makedirs(os.path.join(data, sub))
        # Anyone may read and edit; the first heading is the page's title.
        write(os.path.join(conf, "local.php"),
              "<?php\n$conf['title'] = 'Corvana test wiki';\n"
              "$conf['savedir'] = %s;\n$conf['useacl'] = 0;\n$conf['useheading'] = 1;\n"
              "$conf['userewrite'] = 0;\n$conf['updatecheck'] = 0;\n$conf['htmlok'] = 0;\n"
              % php_quote(data))
        # Debian enables the plugin of DokuWiki's own test suite.
        write(os.path.join(conf, "plugins.local.php"), "<?php\n$plugins['testing'] = 0;\n")
        for name in ("acl.auth.php", "users.auth.php"):
            write(os.path.join(conf, name), "<?php\n")
        # The configuration folder is chosen before DokuWiki's preload runs.
        write(os.path.join(self.folder, "dokuwiki-prepend.php"),
              "<?php\ndefine('DOKU_CONF', %s);\n" % php_quote(conf + "/"))

    def php_settings(self):
        return {"auto_prepend_file": os.path.join(self.folder, "dokuwiki-prepend.php")}

    def root(self):
        return DOKUWIKI_DIR


class MediaWiki(Cms):
    packages = (MEDIAWIKI_DIR + "/index.php", MEDIAWIKI_DIR + "/maintenance/install.php")
    probe = "/index.php?title=Main_Page"

    def settings_file(self):
        return os.path.join(self.folder, "mediawiki", "LocalSettings.php")

    def install(self):
        conf = os.path.join(self.folder, "mediawiki")
        data = os.path.join(self.folder, "mediawiki-db")
        os.makedirs(conf)
        os.makedirs(data)
        run(["php", MEDIAWIKI_DIR + "/maintenance/install.php", "--dbtype=sqlite",
             "--dbpath=" + data, "--dbname=corvana_wiki", "--server=" + self.origin,
             "--scriptpath=", "--confpath=" + conf, "--pass=" + PASSWORD, "--lang=en",
             "--skins=Vector", "Corvana test wiki", ADMIN], cwd=MEDIAWIKI_DIR, limit_s=240)
        with open(self.settings_file(), "a", encoding="utf-8") as out:
            # Anonymous editing (the default rights, stated), no mail, no
            # background jobs run by page views.
            out.write("\n$wgGroupPermissions['*']['edit'] = true;\n"
                      "$wgGroupPermissions['*']['createpage'] = true;\n"
                      "$wgEnableEmail = false;\n$wgJobRunRate = 0;\n"
                      "$wgCacheDirectory = %s;\n" % php_quote(os.path.join(data, "cache")))

    def php_environment(self):
        return {"MW_CONFIG_FILE": self.settings_file()}

    def root(self):
        return MEDIAWIKI_DIR


class WordPress(Cms):
    packages = (WORDPRESS_DIR + "/wp-login.php", "/usr/sbin/mariadbd",
                "/usr/bin/mariadb-install-db", WORDPRESS_DIR + "/wp-content/themes")

    probe = "/wp-login.php"
    classic = False

    def site(self):
        return os.path.join(self.folder, "wordpress")

    def socket_path(self):
        return os.path.join(self.folder, "mariadb.sock")

    def prepare(self):
        # A copy of the program with a configuration of its own: Debian's
        # wp-config.php reads /etc/wordpress by host name.
        shutil.copytree(WORDPRESS_DIR, self.site(), symlinks=True)
        write(os.path.join(self.site(), "wp-config.php"),
              "<?php\ndefine('DB_NAME', 'wordpress');\ndefine('DB_USER', 'root');\n"
              "define('DB_PASSWORD', '');\ndefine('DB_HOST', %s);\n"
              "define('DB_CHARSET', 'utf8mb4');\ndefine('DB_COLLATE', '');\n"
              "define('WP_HOME', %s);\ndefine('WP_SITEURL', %s);\n"
              "define('WP_CONTENT_DIR', __DIR__ . '/wp-content');\n"
              "define('AUTOMATIC_UPDATER_DISABLED', true);\ndefine('DISABLE_WP_CRON', true);\n"
              "define('WP_HTTP_BLOCK_EXTERNAL', true);\n"
              "foreach (['AUTH','SECURE_AUTH','LOGGED_IN','NONCE'] as $k) {\n"
              "  define($k . '_KEY', 'corvana-test-' . $k); define($k . '_SALT', 'salt-' . $k);\n}\n"
              "$table_prefix = 'wp_';\nif (!defined('ABSPATH')) define('ABSPATH', __DIR__ . '/');\n"
              "require_once ABSPATH . 'wp-settings.php';\n"
              % (php_quote("localhost:" + self.socket_path()), php_quote(self.origin),
                 php_quote(self.origin)))
        os.makedirs(os.path.join(self.site(), "wp-content", "uploads"), exist_ok=True)
        if self.classic:
            plugins = os.path.join(self.site(), "wp-content", "mu-plugins")
            os.makedirs(plugins, exist_ok=True)
            write(os.path.join(plugins, "classic-editor.php"),
                  "<?php\nadd_filter('use_block_editor_for_post', '__return_false');\n")

    def start_database(self, servers):
        data = os.path.join(self.folder, "mariadb")
        common = ["--no-defaults", "--datadir=" + data, "--user=" + user_name()]
        run(["mariadb-install-db"] + common + ["--auth-root-authentication-method=normal",
                                               "--skip-test-db"], limit_s=180)
        servers.append(spawn(["/usr/sbin/mariadbd"] + common + [
            "--socket=" + self.socket_path(), "--skip-networking",
            "--pid-file=" + os.path.join(self.folder, "mariadb.pid"),
            "--log-error=" + os.path.join(self.folder, "mariadb.log"),
            "--innodb-buffer-pool-size=32M", "--innodb-log-file-size=16M",
            "--skip-log-bin", "--innodb-flush-log-at-trx-commit=0"], self.folder, "mariadbd"))
        client = find("mariadb") or find("mysql")
        wait_until(lambda: subprocess.run(
            [client, "--no-defaults", "-S", self.socket_path(), "-u", "root", "-e", "SELECT 1"],
            capture_output=True).returncode == 0, "MariaDB", servers=servers)
        run([client, "--no-defaults", "-S", self.socket_path(), "-u", "root", "-e",
             "CREATE DATABASE wordpress CHARACTER SET utf8mb4"])

    def install(self):
        script = os.path.join(self.folder, "wp-install.php")
        write(script,
              "<?php\ndefine('WP_INSTALLING', true);\n$_SERVER['HTTP_HOST'] = '127.0.0.1';\n"
              "require %s;\nrequire_once ABSPATH . 'wp-admin/includes/upgrade.php';\n"
              "$result = wp_install('Corvana test site', %s, 'admin@example.invalid', false, '',"
              " %s);\nif (is_wp_error($result)) { fwrite(STDERR, 'install failed'); exit(1); }\n"
              "update_option('timezone_string', 'UTC');\n"
              "update_option('default_comment_status', 'closed');\n"
              # The block editor's welcome guide would cover the filled post.
              "update_user_meta(1, $GLOBALS['wpdb']->get_blog_prefix() . 'persisted_preferences',"
              " ['core/edit-post' => ['welcomeGuide' => false], '_modified' => gmdate('c')]);\n"
              % (php_quote(os.path.join(self.site(), "wp-load.php")), php_quote(ADMIN),
                 php_quote(PASSWORD)))
        run(["php", script], limit_s=180)

    def root(self):
        return self.site()


class ClassicWordPress(WordPress):
    """WordPress with the classic editor in place of the block editor."""

    classic = True


KINDS = {"dokuwiki": DokuWiki, "mediawiki": MediaWiki, "wordpress": WordPress,
         "wordpress-classic": ClassicWordPress}


def user_name():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


def spawn(argv, folder, name):
    log = open(os.path.join(folder, name + ".log"), "ab")
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log)


def php_fpm_config(cms, sock):
    folder = cms.folder
    lines = ["[global]", "pid = %s/php-fpm.pid" % folder, "error_log = %s/php-fpm.log" % folder,
             "daemonize = no", "", "[cms]", "listen = " + sock, "pm = static",
             "pm.max_children = 4", "catch_workers_output = yes", "clear_env = yes",
             "php_admin_value[session.save_path] = " + folder + "/sessions",
             "php_admin_value[error_log] = " + folder + "/php-errors.log",
             "php_admin_value[upload_tmp_dir] = " + folder + "/sessions",
             "php_admin_value[memory_limit] = 256M"]
    if os.getuid() == 0:
        lines += ["user = root", "group = root"]
    for name, value in cms.php_settings().items():
        lines.append("php_admin_value[%s] = %s" % (name, value))
    for name, value in cms.php_environment().items():
        lines.append("env[%s] = %s" % (name, value))
    return "\n".join(lines) + "\n"


def nginx_config(cms, sock):
    folder = cms.folder
    temp = "".join("%s_temp_path %s/nginx-%s;\n" % (kind, folder, kind)
                   for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return ("master_process off;\nworker_processes 1;\npid %(f)s/nginx.pid;\n"
            "lock_file %(f)s/nginx.lock;\nerror_log %(f)s/nginx-error.log;\n"
            "events { worker_connections 256; }\n"
            "http {\ninclude /etc/nginx/mime.types;\ndefault_type application/octet-stream;\n"
            "access_log %(f)s/nginx-access.log;\nclient_max_body_size 32m;\n%(temp)s"
            "server {\nlisten 127.0.0.1:%(port)d;\nroot %(root)s;\n"
            "index index.php doku.php;\n"
            "location / { try_files $uri $uri/ /index.php?$args; }\n"
            "location ~ \\.php$ {\ntry_files $uri =404;\ninclude /etc/nginx/fastcgi_params;\n"
            "fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
            # Debian's parameters give the host without the port, which the
            # CMSs would put in their redirects.
            "fastcgi_param HTTP_HOST $host:$server_port;\n"
            "fastcgi_read_timeout 120s;\nfastcgi_pass unix:%(sock)s;\n}\n}\n}\n"
            % {"f": folder, "temp": temp, "port": cms.port, "root": cms.root(), "sock": sock})


def serve(cms, port_file):
    servers = []
    stop = {"asked": False}

    def ask_stop(signum, frame):
        stop["asked"] = True

    signal.signal(signal.SIGTERM, ask_stop)
    signal.signal(signal.SIGINT, ask_stop)
    try:
        os.makedirs(os.path.join(cms.folder, "sessions"), exist_ok=True)
        cms.prepare()
        cms.start_database(servers)
        cms.install()
        sock = os.path.join(cms.folder, "php-fpm.sock")
        write(os.path.join(cms.folder, "php-fpm.conf"), php_fpm_config(cms, sock))
        argv = [php_fpm_binary(), "--nodaemonize", "--fpm-config",
                os.path.join(cms.folder, "php-fpm.conf")]
        if os.getuid() == 0:
            argv.append("--allow-to-run-as-root")
        servers.append(spawn(argv, cms.folder, "php-fpm-out"))
        wait_until(lambda: os.path.exists(sock), "php-fpm", servers=servers)
        write(os.path.join(cms.folder, "nginx.conf"), nginx_config(cms, sock))
        servers.append(spawn([find("nginx"), "-e", "stderr", "-p", cms.folder, "-c",
                              os.path.join(cms.folder, "nginx.conf"), "-g", "daemon off;"],
                             cms.folder, "nginx-out"))
        wait_until(lambda: stop["asked"] or answers(cms.origin + cms.probe), "the CMS's pages",
                   servers=servers)
        write(port_file + ".tmp", str(cms.port))
        os.rename(port_file + ".tmp", port_file)
        print("%s answers at %s" % (type(cms).__name__, cms.origin), flush=True)
        while not stop["asked"]:
            if any(server.poll() is not None for server in servers):
                raise SetupError("a server ended on its own; see the logs in " + cms.folder)
            time.sleep(0.2)
        return 0
    except (SetupError, OSError, subprocess.TimeoutExpired) as error:
        print("cms_server: %s" % error, file=sys.stderr, flush=True)
        for name in ("php-errors.log", "php-fpm.log", "nginx-error.log", "mariadb.log"):
            path = os.path.join(cms.folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as log:
                    print("--- %s\n%s" % (name, log.read()[-4000:]), file=sys.stderr)
        return 1
    finally:
        for server in reversed(servers):
            if server.poll() is None:
                server.terminate()
                try:
                    server.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("cms", choices=sorted(KINDS))
    parser.add_argument("--dir", required=True, help="folder for configuration and data")
    parser.add_argument("--port-file", required=True, help="the port is written here")
    arguments = parser.parse_args()

    folder = os.path.abspath(arguments.dir)
    os.makedirs(folder, exist_ok=True)
    cms = KINDS[arguments.cms](folder, free_port())
    needed = [name for name in ("nginx", "php") if not find(name)]
    if not php_fpm_binary():
        needed.append("php-fpm")
    needed += cms.missing()
    if needed:
        print("cms_server: not installed: %s (scripts/deps installs them)" % ", ".join(needed),
              file=sys.stderr)
        return 77
    return serve(cms, os.path.abspath(arguments.port_file))


if __name__ == "__main__":
    sys.exit(main())
