#pragma once
// libpq's own reading of a connection URI or key=value string (PQconninfoParse, no defaults
// added): the options it gives, which of them are secrets, and the text rebuilt from them with
// every secret as "***". Only libpq decides what the operator's text means, so what is shown
// can never keep a password that libpq would use. Used by one thread at a time.
#include <optional>
#include <string>
#include <vector>

namespace KelmorToolSet {

// A libpq list value ("a,b,c", as host, hostaddr and port take it) split at its commas.
std::vector<std::string> SplitPgList(const std::string& list);

// What libpq takes for `keyword` when the address gives none: its environment (PGHOST, ...),
// the service file PGSERVICE names, else its own default (PQconndefaults). `said` is false
// for libpq's own default: nobody chose that value.
struct PgDefault {
    std::optional<std::string> value;
    bool said = false;
};
PgDefault LibpqDefault(const char* keyword);

class PgOptions {
public:
    // Empty when libpq cannot read `text`; `why` then says what libpq found wrong, in words
    // that hold nothing of the text.
    static std::optional<PgOptions> Parse(const std::string& text, std::string& why);

    // The value given for `keyword`; empty when it is not given.
    std::optional<std::string> Value(const std::string& keyword) const;
    // The values libpq keeps out of sight (password, sslpassword) as given, empty ones left out.
    std::vector<std::string> Secrets() const;
    // Whether a secret is given at all, even an empty one.
    bool HasSecrets() const;
    // Whether the text was a URI (postgresql://, postgres://) rather than key=value pairs.
    bool IsUri() const { return !scheme_.empty(); }
    // The options written again with every secret as "***": a URI as a URI with the scheme it
    // had, key=value pairs as key=value pairs in libpq's order. libpq reads it back to the same
    // options, the secrets aside.
    std::string Masked() const;

private:
    struct Option {
        std::string keyword;
        std::string value;
        bool secret = false;
    };

    std::string MaskedUri() const;
    std::string MaskedPairs() const;
    const Option* Find(const std::string& keyword) const;

    std::vector<Option> options_;  // those given, in libpq's order
    std::string scheme_;           // "postgresql://" or "postgres://"; empty for key=value
};

}  // namespace KelmorToolSet
