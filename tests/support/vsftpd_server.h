// vsftpd on 127.0.0.1 for FTP integration tests and measurements: started
// in the foreground from a temporary configuration in its own mkdtemp
// folder, on a control port and a passive port range picked free, and
// stopped and cleaned up by the destructor.
//
// Anonymous users only (local users are off, so any other user name gets
// 530). The anonymous root is root-owned and not writable; uploads, new
// folders, renames and removals go to the world-writable "upload" folder
// below it, owned by the ftp user when the system has one. Active mode is
// allowed (PORT to 127.0.0.1). The sandboxing vsftpd does by default
// (seccomp, namespaces) is off: it fails inside containers. vsftpd needs
// root for its chroot.
#ifndef CORVANA_TESTS_SUPPORT_VSFTPD_SERVER_H
#define CORVANA_TESTS_SUPPORT_VSFTPD_SERVER_H

#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "real_servers.h"

namespace real_servers {

class VsftpdServer {
  public:
    static constexpr int kPassivePorts = 40;

    VsftpdServer() : folder_("corvana-vsftpd-")
    {
        binary_ = FindBinary("vsftpd");
        if (binary_.empty()) {
            error_ = "vsftpd is not installed";
            return;
        }
        if (geteuid() != 0) {
            error_ = "vsftpd needs root (it chroots anonymous sessions)";
            return;
        }
        if (folder_.path().empty() || !MakeFolders()) {
            error_ = "could not prepare the server folders";
            return;
        }
        std::vector<int> ports;
        ok_ = StartOnFreePorts(
            process_, ports, 1,
            [this](const std::vector<int> &picked) {
                int first = PickFreePort();
                if (first <= 0 || first > 65535 - kPassivePorts)
                    first = 50000;
                if (!WriteFile(folder_ / "vsftpd.conf", Config(picked[0], first)))
                    return false;
                return process_.Start({binary_, folder_ / "vsftpd.conf"}, folder_ / "server.log");
            },
            error_);
        if (ok_)
            port_ = ports[0];
        else
            error_ += "; vsftpd output:\n" + ReadFile(folder_ / "server.log") + log();
    }

    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }
    int port() const { return port_; }
    // The anonymous root on disk; "/" of the FTP session.
    std::string root() const { return folder_ / "root"; }
    // The writable folder on disk; "/upload" of the FTP session.
    std::string upload_folder() const { return folder_ / "root/upload"; }
    // The protocol and transfer log.
    std::string log() const { return ReadFile(folder_ / "vsftpd.log"); }

  private:
    // The anonymous root must not be writable by the session's user; the
    // secure chroot folder must exist, be empty and belong to root.
    bool MakeFolders()
    {
        chmod(folder_.path().c_str(), 0755);
        const std::string root = folder_ / "root";
        const std::string upload = folder_ / "root/upload";
        const std::string empty = folder_ / "empty";
        if (mkdir(root.c_str(), 0755) != 0 || mkdir(upload.c_str(), 0777) != 0 ||
            mkdir(empty.c_str(), 0755) != 0)
            return false;
        chmod(upload.c_str(), 0777); // past the umask
        // As root, vsftpd refuses anonymous uploads into a root-owned folder.
        if (const passwd *ftp = getpwnam(FtpUser().c_str()))
            if (chown(upload.c_str(), ftp->pw_uid, ftp->pw_gid) != 0)
                return false;
        return true;
    }

    // The account anonymous sessions run as: "ftp", else "nobody".
    static std::string FtpUser() { return getpwnam("ftp") ? "ftp" : "nobody"; }

    std::string Config(int port, int first_passive) const
    {
        std::string c;
        auto set = [&c](const std::string &name, const std::string &value) {
            c += name + "=" + value + "\n";
        };
        set("listen", "YES");
        set("listen_ipv6", "NO");
        set("background", "NO");
        set("listen_address", "127.0.0.1");
        set("listen_port", std::to_string(port));
        set("seccomp_sandbox", "NO");
        set("isolate", "NO");
        set("isolate_network", "NO");
        set("anonymous_enable", "YES");
        set("local_enable", "NO");
        set("no_anon_password", "YES");
        set("ftp_username", FtpUser());
        set("anon_root", folder_ / "root");
        set("write_enable", "YES");
        set("anon_upload_enable", "YES");
        set("anon_mkdir_write_enable", "YES");
        set("anon_other_write_enable", "YES");
        set("anon_umask", "022");
        set("chown_uploads", "NO");
        set("pasv_enable", "YES");
        set("pasv_address", "127.0.0.1");
        set("pasv_min_port", std::to_string(first_passive));
        set("pasv_max_port", std::to_string(first_passive + kPassivePorts - 1));
        set("port_enable", "YES");
        set("connect_from_port_20", "NO");
        set("secure_chroot_dir", folder_ / "empty");
        set("dirmessage_enable", "NO");
        set("xferlog_enable", "YES");
        set("log_ftp_protocol", "YES");
        set("vsftpd_log_file", folder_ / "vsftpd.log");
        set("syslog_enable", "NO");
        return c;
    }

    TempFolder folder_;
    std::string binary_;
    ServerProcess process_;
    bool ok_ = false;
    int port_ = 0;
    std::string error_;
};

} // namespace real_servers

#endif
