// The messages have one home, errors.cpp; include/specgate.h quotes each
// status's message beside it for the reader of the interface. The header
// is read here as a client's compiler never reads it, comment by comment,
// so that a message changed in one place and not the other fails.
#include "errors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace specgate {
namespace {

struct Declared {
    std::string name;
    long long value;
    std::vector<std::string> quoted;  // the texts in double quotes of its comment, in order
};

// The enumerators of specgate_status as the header writes them, each with
// the comment that follows it (up to the next enumerator).
std::vector<Declared> declaredStatuses()
{
    std::ifstream file(SPECGATE_HEADER);
    std::stringstream text;
    text << file.rdbuf();
    const std::string header = text.str();
    const std::size_t begin = header.find("typedef enum specgate_status {");
    const std::size_t end = header.find("} specgate_status;", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    const std::string body = header.substr(begin, end - begin);

    const std::regex enumerator(R"((SPECGATE_\w+)\s*=\s*(0x[0-9a-fA-F]+|\d+)\s*,?\s*((?:/\*(?:[^*]|\*[^/])*\*/\s*)*))");
    const std::regex quote("\"([^\"]*)\"");
    std::vector<Declared> declared;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), enumerator); it != std::sregex_iterator(); ++it) {
        Declared d{(*it)[1], std::stoll((*it)[2], nullptr, 0), {}};
        const std::string comment = (*it)[3];
        for (auto q = std::sregex_iterator(comment.begin(), comment.end(), quote); q != std::sregex_iterator(); ++q)
            d.quoted.push_back((*q)[1]);
        declared.push_back(d);
    }
    return declared;
}

// Every form of the status's message that errors.cpp makes: alone, after a
// file's name, after a detail, with the header's placeholders for them.
std::set<std::string> messageForms(specgate_status status)
{
    std::set<std::string> forms{message(Failure{status})};
    for (const char* file : {"NAME", "IN", "OUT"})
        forms.insert(message(Failure{status, file}));
    forms.insert(message(Failure{status, "", SPECGATE_NO_FILE, 0, "WHAT"}));
    return forms;
}

TEST(StatusMessages, TheHeaderQuotesEachAsErrorsGivesIt)
{
    const std::vector<Declared> declared = declaredStatuses();
    ASSERT_GE(declared.size(), 14u) << "no enumerators read from " << SPECGATE_HEADER;
    std::set<long long> seen;
    for (const Declared& d : declared) {
        if (d.name == "SPECGATE_STATUS_MAX_ENUM" || d.name == "SPECGATE_OK")
            continue;  // no failure, no message
        seen.insert(d.value);
        const auto status = static_cast<specgate_status>(d.value);
        const std::string fixed = statusText(status);
        EXPECT_NE(fixed, "Unknown status") << d.name << " has no message in errors.cpp";
        ASSERT_FALSE(d.quoted.empty()) << d.name << ": its comment quotes no message";
        const std::set<std::string> forms = messageForms(status);
        EXPECT_TRUE(forms.count(d.quoted.front()) == 1)
            << d.name << ": the header says \"" << d.quoted.front() << "\", errors.cpp \"" << *forms.begin() << "\"";
        for (const std::string& q : d.quoted) {
            if (q.rfind(fixed, 0) == 0)
                EXPECT_TRUE(forms.count(q) == 1) << d.name << ": \"" << q << "\" is no message errors.cpp gives";
        }
    }
    // And errors.cpp knows no failure that the header leaves out.
    for (long long value = 1; value < 64; ++value) {
        if (seen.count(value) == 0)
            EXPECT_EQ(std::string(statusText(static_cast<specgate_status>(value))), "Unknown status") << value;
    }
}

}  // namespace
}  // namespace specgate
