#pragma once
// Flat XML texts: one element per line, no attributes, no namespaces, values escaped with the
// five standard entities. The credentials file and the host request channel use them.
// The readers work on a text already in memory and hold no more than copies of the part they
// return; where such a text comes from outside, its reader bounds it (the credentials file at
// kCredentialsFileLimit, the host's answer at HostAnswerLimit).
#include <string>

namespace kv {

std::string XmlEscape(const std::string& s);
// Writers: each returns the text to append, ended by CR LF.
std::string XmlBoolElement(const std::string& name, bool b);
std::string XmlTextElement(const std::string& name, const std::string& value, bool skipBlank);
std::string XmlIntElement(const std::string& name, long long n);
std::string XmlOpenTag(const std::string& name);
std::string XmlCloseTag(const std::string& name);

// Readers never raise. XmlValue: the raw text between the first <name> and the first </name>
// (names matched exactly); "" when missing or out of order.
std::string XmlValue(const std::string& name, const std::string& doc);
std::string XmlText(const std::string& name, const std::string& doc, const std::string& defaultValue);
long long XmlInt(const std::string& name, const std::string& doc, long long defaultValue);
bool XmlBool(const std::string& name, const std::string& doc, bool defaultValue);
// "Y", "YES" or "TRUE", ignoring case and surrounding blanks.
bool TextIsTrue(const std::string& s);

struct XmlElement {
    std::string status;  // "OK" only for a complete, well-nested first element
    std::string name;
    std::string inner;
    std::string rest;
};
// The first element of `doc`, with what stands inside it and after it.
XmlElement XmlTopElement(const std::string& doc);

}  // namespace kv
