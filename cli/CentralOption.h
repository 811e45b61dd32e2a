#pragma once
// --central on send and station: the records store's rows forwarded to a central
// PostgreSQL database (else UPGRADETOOL_CENTRAL), and the words the program says about it.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "central/Forwarder.h"
#include "central/ForwardingText.h"

namespace upgradectl {

// How long a program that ends spends sending what waits; the rest goes with the next
// program on the same store.
constexpr auto kForwardingGrace = std::chrono::seconds(5);

// Adds --central to `command`. An address that is no database address is refused while the
// command line is read (a usage error, exit 2), from --central or, when it is not given,
// from UPGRADETOOL_CENTRAL (unless --job is given: a job may name its own).
void AddCentralOption(CLI::App& command, std::string& url);
// The check of a --central address, for any option that takes one.
CLI::Validator CentralAddressCheck();
// The forwarder for `storePath` (empty when records are off), or none when no central
// database is named. `say` hears why there is none when one was asked for, an address
// that is no database address included (from a job, say).
std::unique_ptr<KelmorToolSet::Forwarder> StartForwarding(const std::string& storePath, const std::string& url,
                                                          const std::function<void(const std::string&)>& say);
// What a program says when it ends: what was left for the next program, if anything.
std::string LeftOverText(const KelmorToolSet::ForwardingStatus& status);

}  // namespace upgradectl
