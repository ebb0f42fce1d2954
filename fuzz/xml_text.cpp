// XML text on any input: a value written as an element reads back exactly inside a document, the
// document's first element is found whole, and the readers take any document without fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "util/StrUtil.h"
#include "util/XmlText.h"

using namespace kv;

namespace {

// A name the element scanner takes as a tag: not blank once trimmed, not a closing tag, no brackets.
bool IsTagName(const std::string& name) {
    const std::string t = Trim(name);
    return !t.empty() && t[0] != '/' && name.size() <= 256 && name.find_first_of("<>") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string name = in.ConsumeRandomLengthString(24);
    const std::string value = in.ConsumeRandomLengthString(200);
    const long long number = in.ConsumeIntegral<long long>();
    const bool flag = in.ConsumeBool();
    const std::string raw = in.ConsumeRemainingBytesAsString();

    // The element's name must be none of the others of the document: the readers take the first of a name.
    if (IsTagName(name) && name != "KV-N" && name != "KV-B" && name != "DOC") {
        const std::string inner = XmlTextElement(name, value, false) + XmlBoolElement("KV-B", flag) +
                                  XmlIntElement("KV-N", number);
        const std::string doc = XmlOpenTag("DOC") + inner + XmlCloseTag("DOC");
        fuzz::Require(XmlText(name, doc, "<default>") == (value.empty() ? "<default>" : value), "the value reads back");
        fuzz::Require(XmlInt("KV-N", doc, 0) == number, "the number reads back");
        fuzz::Require(XmlBool("KV-B", doc, !flag) == flag, "the logical reads back");
        const XmlElement top = XmlTopElement(doc);
        fuzz::Require(top.status == "OK", "the document is one element: " + top.status);
        fuzz::Require(top.name == "DOC" && top.inner == "\r\n" + inner && top.rest == "\r\n", "the element is whole");
    }

    XmlValue(name, raw);
    XmlText(name, raw, "");
    XmlInt(name, raw, 0);
    XmlBool(name, raw, false);
    const XmlElement top = XmlTopElement(raw);
    if (top.status == "OK") {
        fuzz::Require(!Trim(top.name).empty(), "an element has a name");
        fuzz::Require(raw.size() >= top.rest.size() && raw.compare(raw.size() - top.rest.size(), top.rest.size(), top.rest) == 0,
                      "what follows the element ends the document");
        fuzz::Require(raw.find(top.inner) != std::string::npos, "the element's inside is in the document");
    }
    return 0;
}
