// How the modes without a screen print: plain ASCII columns that awk reads
// field by field, or one JSON document.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Keys in the order they are set.
using Json = nlohmann::ordered_json;

// A column's text: "-" for none, a blank inside as an underscore, so that
// every column is one field.
std::string word(const std::string& text);

// Columns under headings, each as wide as its widest text and one blank
// apart; the last column as it is (it may hold blanks).
class Table {
public:
    explicit Table(std::vector<std::string> headings) : rows_{std::move(headings)} {}
    void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    std::string text() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// Lines of a key and a value, the keys in one column.
std::string pairs(const std::vector<std::pair<std::string, std::string>>& lines);

// The document with its keys indented, and a line end.
std::string json_text(const Json& doc);
// The start of every document: the program, its version, the mode, and
// whether everything asked about is OK; why it is not ("" when it is).
Json json_head(const char* mode, const std::string& why);
// A run that read and cannot give its report: why on standard error and,
// with json, a document of its own of the mode, "ok": false and "reason":
// why. Only a bad command line (status 1) prints nothing on standard
// output. The status given, or REPORT_NOT_WRITTEN when the document could
// not be written.
int refuse(const char* mode, bool json, int status, const std::string& why, const char* program);
// The reasons of a report that is not OK, one after the other.
void add_reason(std::string* reasons, const std::string& why);

// All of text on standard output: false (with the reason on standard error)
// when it could not be written.
bool put_out(const std::string& text, const char* program);
