#pragma once
// --central on send and station: the records store's rows forwarded to a central
// PostgreSQL database (else UPGRADETOOL_CENTRAL), and the words the program says about it.
// --insecure-central on every command that takes a central database: the operator's own
// choice to use an address without a verified TLS connection.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "central/Forwarder.h"
#include "central/ForwardingText.h"

namespace upgradectl {

// How long a program that ends spends sending what waits; the rest goes with the next
// program on the same store.
constexpr auto kForwardingGrace = std::chrono::seconds(5);

// The central database a command was given, as the command line (or a job) says it.
struct CentralChoice {
    std::string url;        // --central; empty: UPGRADETOOL_CENTRAL, else none
    bool insecure = false;  // --insecure-central, or insecure_central = true in the job
};

// Adds --central and --insecure-central to `command`. An address that is no database address,
// or one refused without --insecure-central (KelmorToolSet::CentralAddressRefusal), is
// refused once the command line is read (a usage error, exit 2), from --central or, when it
// is not given, from UPGRADETOOL_CENTRAL (unless --job is given: a job may name its own).
void AddCentralOption(CLI::App& command, CentralChoice& central);
// Adds --insecure-central to a command whose own option (or argument) `name` holds `url`,
// and refuses `url` as AddCentralOption does; prints InsecureCentralWarning on standard
// error when the address is used only because the option was given.
void AddInsecureCentralOption(CLI::App& command, const std::string& name, const std::string& url, bool& insecure);
// The check of a --central address's form, for any option that takes one.
CLI::Validator CentralAddressCheck();
// The forwarder for `storePath` (empty when records are off), or none when no central
// database is named. `say` hears why there is none when one was asked for, an address that
// is no database address or is refused included (from a job, say), and the warning for an
// address allowed only by `central.insecure`.
std::unique_ptr<KelmorToolSet::Forwarder> StartForwarding(const std::string& storePath, const CentralChoice& central,
                                                          const std::function<void(const std::string&)>& say);
// What a program says when it ends: what was left for the next program, if anything.
std::string LeftOverText(const KelmorToolSet::ForwardingStatus& status);

}  // namespace upgradectl
