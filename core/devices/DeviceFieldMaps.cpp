/*
 * Pairs WMI property names with members of DeviceFields, one table for each pass of the resource
 * reader. The reader turns a row into a plain list of texts with Read and later fills the item
 * with Apply, so both calls must use the same table. A table is built on first use and shared from
 * then on.
 */
#include "core/devices/DeviceFieldMaps.h"

namespace devicefields {

using D = DeviceFields;
using wmi::Field;
using wmi::FieldMap;

namespace {

std::vector<Field<D>> leadingTexts(bool withIdentifiers, bool withStaticMac)
{
    std::vector<Field<D>> f{
        {"Address", &D::Address},
        {"Caption", &D::Caption},
        {"AllocationUnits", &D::AllocationUnits},
        {"AutomaticAllocation", &D::AutomaticAllocation},
        {"AutomaticDeallocation", &D::AutomaticDeallocation},
        {"Connection", &D::Connection},
        {"Description", &D::Description},
        {"ElementName", &D::ElementName},
        {"HostResource", &D::HostResource},
        {"MappingBehavior", &D::MappingBehavior},
        {"OtherResourceType", &D::OtherResourceType},
        {"Parent", &D::Parent},
        {"PoolID", &D::PoolID},
        {"ResourceSubType", &D::ResourceSubType},
    };
    // The emulated ports' table goes without it: the reader asks for this property separately and
    // accepts a class that lacks it, so Apply leaves a known adapter's value alone.
    if (withIdentifiers)
        f.push_back({"VirtualSystemIdentifiers", &D::VirtualSystemIdentifiers});
    if (withStaticMac)
        f.push_back({"StaticMacAddress", &D::StaticMacAddress});
    // The numbers follow the optional texts, so their place depends on the flags: VirtualQuantity
    // is entry 15, counted from 0, in Resources() and 16 in SyntheticPorts().
    for (Field<D> n : std::initializer_list<Field<D>>{
             {"VirtualQuantity", static_cast<int D::*>(&D::VirtualQuantity)},
             {"Weight", static_cast<int D::*>(&D::Weight)},
             {"ResourceType", static_cast<int D::*>(&D::ResourceType)},
             {"Limit", static_cast<int D::*>(&D::Limit)},
             {"ConsumerVisibility", static_cast<int D::*>(&D::ConsumerVisibility)},
             {"Reservation", static_cast<int D::*>(&D::Reservation)},
         })
        f.push_back(n);
    return f;
}

} // namespace

const FieldMap<D> &Resources()
{
    static const FieldMap<D> map(leadingTexts(true, false));
    return map;
}

const FieldMap<D> &SyntheticPorts()
{
    static const FieldMap<D> map(leadingTexts(true, true));
    return map;
}

const FieldMap<D> &EmulatedPorts()
{
    static const FieldMap<D> map(leadingTexts(false, true));
    return map;
}

} // namespace devicefields
