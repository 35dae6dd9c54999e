// The messages have one home, errors.cpp; include/specgate.h quotes each
// status's message beside it for the reader of the interface. The header's
// comments are read here, so that a message changed in one place and not
// the other fails.
#include "errors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace specgate {
namespace {

struct Declared {
    std::string name;
    long long value;
    std::vector<std::string> quoted;  // the texts in double quotes of its comment, in order
};

// The enumerators of specgate_status as the header writes them, one to a
// line, each with the comment that follows it up to the next.
std::vector<Declared> declaredStatuses()
{
    std::ifstream header(SPECGATE_HEADER);
    std::vector<Declared> declared;
    bool inEnum = false;
    for (std::string line; std::getline(header, line);) {
        if (line.find("typedef enum specgate_status {") != std::string::npos) {
            inEnum = true;
            continue;
        }
        if (!inEnum)
            continue;
        if (line.find("} specgate_status;") != std::string::npos)
            break;
        const std::size_t first = line.find_first_not_of(' ');
        const std::size_t equals = line.find(" = ");
        std::size_t comment = 0;
        if (first != std::string::npos && line.compare(first, 9, "SPECGATE_") == 0 && equals != std::string::npos) {
            declared.push_back({line.substr(first, line.find_first_of(" =", first) - first),
                                std::stoll(line.substr(equals + 3), nullptr, 0), {}});
            comment = equals;
        }
        if (declared.empty())
            continue;
        // The texts in double quotes, on the enumerator's line and on the
        // lines of its comment after it.
        for (std::size_t open = line.find('"', comment); open != std::string::npos;) {
            const std::size_t close = line.find('"', open + 1);
            if (close == std::string::npos)
                break;
            declared.back().quoted.push_back(line.substr(open + 1, close - open - 1));
            open = line.find('"', close + 1);
        }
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
            if (q.rfind(fixed, 0) == 0) {
                EXPECT_TRUE(forms.count(q) == 1) << d.name << ": \"" << q << "\" is no message errors.cpp gives";
            }
        }
    }
    // And errors.cpp knows no failure that the header leaves out.
    for (long long value = 1; value < 64; ++value) {
        if (seen.count(value) == 0) {
            EXPECT_EQ(std::string(statusText(static_cast<specgate_status>(value))), "Unknown status") << value;
        }
    }
}

// Each status's name in the table is its enumerator's in the header, and
// the table holds every status of the header, in the order of their values.
TEST(StatusMessages, TheTableNamesEachAsTheHeaderDoes)
{
    std::vector<Declared> declared = declaredStatuses();
    std::erase_if(declared, [](const Declared& d) { return d.name == "SPECGATE_STATUS_MAX_ENUM"; });
    ASSERT_EQ(declared.size(), std::size(statusFacts));
    for (std::size_t i = 0; i < declared.size(); ++i) {
        EXPECT_EQ(statusFacts[i].status, declared[i].value) << declared[i].name;
        EXPECT_EQ("SPECGATE_" + std::string(statusFacts[i].name), declared[i].name);
    }
}

// src/lib/statuses.json, which the JavaScript package reads for its codes
// and messages, is the table written out: on a difference, the text below
// is what the file must hold.
TEST(StatusMessages, TheJsonFileIsTheTable)
{
    std::string expected = "[\n";
    for (const StatusFacts& facts : statusFacts) {
        ASSERT_EQ(std::string(facts.text).find_first_of("\"\\"), std::string::npos) << "to be escaped in JSON";
        expected += std::string(&facts == statusFacts ? "" : ",\n") + "  {\"value\": " + decimal(facts.status) +
                    ", \"name\": \"" + facts.name + "\", \"text\": \"" + facts.text +
                    "\", \"namesFile\": " + (facts.namesFile ? "true" : "false") + "}";
    }
    expected += "\n]\n";
    std::ifstream file(SPECGATE_STATUS_JSON);
    const std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, expected) << SPECGATE_STATUS_JSON << " should hold:\n" << expected;
}

}  // namespace
}  // namespace specgate
