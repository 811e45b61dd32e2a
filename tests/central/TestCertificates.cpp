/*
 * Makes short-lived test certificates by running the openssl program. Called without a `ca` it
 * makes a self-signed certificate; that name can then be passed as `ca` to sign others in the same
 * folder, so the authority has to be made first.
 */
#include "TestCertificates.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/RunProcess.h"

namespace {

// `words` must not be empty: its first element, the openssl subcommand, names the failure.
void OpenSsl(const std::vector<std::string>& words)
{
    std::vector<std::string> command = {"/usr/bin/openssl"};
    command.insert(command.end(), words.begin(), words.end());
    const testsupport::ProcessResult run = testsupport::RunProcess(command, {}, 60);
    if (run.exitCode != 0)
        throw std::runtime_error("openssl " + words.front() + " failed: " + run.err);
}

}  // namespace

void Certificate(const TempDir& dir, const std::string& name, const std::string& commonName, const std::string& ca,
                 const std::string& ip)
{
    const std::string key = dir.Path(name + ".key");
    const std::string cert = dir.Path(name + ".crt");
    // Shared by both branches; -nodes leaves the key unencrypted, so nothing stops to ask for a
    // passphrase.
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                             "-keyout", key, "-subj", "/CN=" + commonName};
    if (ca.empty()) {
        std::vector<std::string> words = {"req", "-x509", "-days", "2", "-out", cert};
        words.insert(words.end(), newKey.begin(), newKey.end());
        OpenSsl(words);
    } else {
        std::vector<std::string> words = {"req", "-out", dir.Path(name + ".csr")};
        words.insert(words.end(), newKey.begin(), newKey.end());
        OpenSsl(words);
        // With an `ip` the certificate names that address, which a client checks when it connects
        // by number; without one it is only marked as no authority.
        const std::string extensions = dir.Path(name + ".ext");
        std::ofstream(extensions) << (ip.empty() ? "basicConstraints=CA:FALSE\n" : "subjectAltName=IP:" + ip + "\n");
        OpenSsl({"x509", "-req", "-in", dir.Path(name + ".csr"), "-CA", dir.Path(ca + ".crt"), "-CAkey",
                 dir.Path(ca + ".key"), "-CAcreateserial", "-days", "2", "-out", cert, "-extfile", extensions});
    }
    // libpq and the PostgreSQL server refuse private keys with looser permissions.
    std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
