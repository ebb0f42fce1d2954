/*
 * Turns a THostRequest into the request document's text, one element per field, each appended in a
 * fixed order between the opening and closing header and corvello_request tags.
 */
#include "net/HostRequest.h"

#include "util/StrUtil.h"
#include "util/XmlText.h"

namespace kv {

// The element order here is the format's own, so moving a line changes the document the host
// reads; the third argument is false only for request and errstr, the two text elements written
// even when blank.
std::string RequestDocument(const THostRequest& r) {
    std::string doc = XmlOpenTag("corvello_request") + XmlOpenTag("header");
    doc += XmlTextElement("request", r.request, false);
    doc += XmlTextElement("errstr", r.errstr, false);
    doc += XmlTextElement("scribe", r.scribe, true);
    // The password is sent only as its hex text, never as typed.
    doc += XmlTextElement("password", HexText(r.password), true);
    doc += XmlTextElement("direction", r.direction, true);
    doc += XmlTextElement("filepath", r.filepath, true);
    doc += XmlIntElement("filesize", r.filesize);
    doc += XmlIntElement("filecrc", r.filecrc);
    doc += XmlTextElement("hosturl", r.hosturl, true);
    doc += XmlIntElement("numreports", r.numreports);
    doc += XmlIntElement("maxrecords", r.maxrecords);
    doc += XmlBoolElement("nocheckout", r.nocheckout);
    doc += XmlTextElement("sitecodeforusers", r.sitecodeforusers, true);
    doc += XmlBoolElement("quintarohost", r.quintarohost);
    doc += XmlTextElement("String1", r.string1, true);
    doc += XmlBoolElement("encrypted", r.encrypted);
    doc += XmlIntElement("ReportVersion", r.reportVersion);
    doc += XmlBoolElement("boolean1", r.boolean1);
    doc += XmlBoolElement("boolean2", r.boolean2);
    doc += XmlBoolElement("boolean3", r.boolean3);
    doc += XmlBoolElement("boolean4", r.boolean4);
    doc += XmlBoolElement("boolean5", r.boolean5);
    return doc + XmlCloseTag("header") + XmlCloseTag("corvello_request");
}

}  // namespace kv
