#pragma once
// CIM-XML (DTD 2.0) text of an instance: what GetText_(1) writes and what a provider parses
// from an embedded-instance parameter. Every character of a value is escaped, so no value
// can change the instance's structure; arrays and 64-bit values round-trip exactly.
#include "platform/wmi/ObjectData.h"

namespace wmi::cimxml {

QString writeInstance(const ObjectData &obj);
// Throws WmiError(InvalidParameter) on malformed text; never returns a half-read instance.
ObjectData parseInstance(const QString &text);

} // namespace wmi::cimxml
