// Writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl) from the parameter table and
// the port list that the plug-in itself uses, so that the two cannot disagree.
//
// usage: morrask-lv2-turtle OUTPUT_DIR URI NAME VENDOR HOME_PAGE E_MAIL VERSION BINARY

#include "processor/Lv2Ports.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// The values are placed in the Turtle text exactly as given, so they must already be valid there.
// main() fills the fields by position, so their order matters.
struct Identity
{
    std::string uri, name, vendor, homePage, email, binary;
    // LV2 describes a plug-in's version with these two numbers only; an incompatible change calls
    // for a new URI instead.
    int minorVersion, microVersion;
};

// Turtle prefixes hold for a single document, so all three files start with this block, whether or
// not they use every name in it. The empty line at its end separates it from the first subject.
const char* prefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// A decimal literal, which Turtle reads as xsd:decimal (a bare "0" would be an integer).
std::string decimal (float value)
{
    char text[32];
    // Nine significant digits are enough to get the same float back: 0.5 stays "0.5", while 0.1f
    // becomes "0.100000001".
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    std::string result = text;
    // A whole number such as -60 becomes "-60.0". Text with an exponent, such as "1e-05", is left
    // alone, because ".0" after the exponent would not be a number.
    if (result.find_first_of (".e") == std::string::npos)
        result += ".0";
    return result;
}

// Returns only the inside of a port's brackets; the caller writes "[" and "]" around it. `extra`
// must be empty or made of whole lines that end in a semicolon like the others. Turtle accepts the
// semicolon left before the closing bracket.
std::string controlPort (std::uint32_t index, const char* symbol, const char* name, float minimum, float maximum,
                         float defaultValue, const std::string& extra)
{
    std::ostringstream out;
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol \"" << symbol << "\" ;\n"
        << "\t\tlv2:name \"" << name << "\" ;\n"
        << "\t\tlv2:default " << decimal (defaultValue) << " ;\n"
        << "\t\tlv2:minimum " << decimal (minimum) << " ;\n"
        << "\t\tlv2:maximum " << decimal (maximum) << " ;\n"
        << extra;
    return out.str();
}

// The identifier becomes the port's symbol. ui() and manifest() refer to ports by that same
// identifier, so all three must keep taking it from the table.
std::string parameterPort (ParameterTable::Index parameter)
{
    const auto& e = ParameterTable::entry (parameter);
    std::string extra;

    // The kind adds at most one line: decibels and percent name a unit, a toggle gets a port
    // property, and a plain value has nothing to add.
    switch (Lv2Ports::kindOf (parameter))
    {
        case Lv2Ports::Kind::decibels:
            extra = "\t\tunits:unit units:db ;\n";
            break;
        case Lv2Ports::Kind::percent:
            extra = "\t\tunits:unit units:pc ;\n";
            break;
        case Lv2Ports::Kind::toggle:
            extra = "\t\tlv2:portProperty lv2:toggled ;\n";
            break;
        case Lv2Ports::Kind::plain:
            break;
    }

    // The index comes from Lv2Ports and not from the parameter's own number, since the audio ports
    // take the indices from 0 upwards.
    return controlPort (Lv2Ports::parameterPort (parameter), e.identifier, e.reportedName, e.minimum, e.maximum, e.defaultValue,
                        extra);
}

// Describes the two port groups and the project first, then the plug-in that refers to them. The
// references work by repeating the same suffix: for the URI urn:x, the input group is
// <urn:x:input> both where it is defined and where mainInput and the ports name it.
std::string dsp (const Identity& id)
{
    std::ostringstream out;
    out << prefixes << "<" << id.uri << ":input>\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:name \"Input\" ;\n"
        << "\tlv2:symbol \"input\" .\n\n"
        << "<" << id.uri << ":output>\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:name \"Output\" ;\n"
        << "\tlv2:symbol \"output\" .\n\n"
        << "<" << id.uri << ":project>\n\ta doap:Project ;\n\tdoap:name \"" << id.name << "\" ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"" << id.vendor << "\" ;\n\t\tfoaf:homepage <" << id.homePage
        << "> ;\n\t\tfoaf:mbox <mailto:" << id.email << ">\n\t] .\n\n"
        << "<" << id.uri << ">\n"
        << "\ta lv2:Plugin , lv2:DistortionPlugin ;\n"
        << "\tdoap:name \"" << id.name << "\" ;\n"
        << "\tlv2:project <" << id.uri << ":project> ;\n"
        << "\tlv2:minorVersion " << id.minorVersion << " ;\n"
        << "\tlv2:microVersion " << id.microVersion << " ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , bufs:boundedBlockLength , log:log ;\n"
        << "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << id.uri << Lv2Ports::uiSuffix << "> ;\n"
        << "\tpg:mainInput <" << id.uri << ":input> ;\n"
        << "\tpg:mainOutput <" << id.uri << ":output> ;\n"
        << "\tlv2:port [\n";

    // The position in the array is the port's index, so reordering the array renumbers the ports.
    // Each port closes its own bracket and opens the next one, which is correct only because the
    // enabled and latency ports always follow.
    for (std::uint32_t i = 0; i < Lv2Ports::audio.size(); ++i)
    {
        const auto& a = Lv2Ports::audio[i];
        out << "\t\ta lv2:" << (a.isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << i << " ;\n"
            << "\t\tlv2:symbol \"" << a.symbol << "\" ;\n"
            << "\t\tlv2:name \"" << a.name << "\" ;\n"
            << "\t\tpg:group <" << id.uri << (a.isInput ? ":input" : ":output") << "> ;\n"
            << "\t\tlv2:designation pg:" << a.side << " ;\n"
            << "\t] , [\n";
    }

    for (std::size_t p = 0; p < ParameterTable::count; ++p)
        out << parameterPort ((ParameterTable::Index) p) << "\t] , [\n";

    // The default of 1 leaves the plug-in running in a host that does not touch this port; the
    // designation lets a host use it as its bypass switch. The latency port after it is spelled
    // out by hand, because controlPort() writes inputs with a range. It ends with "] ." and so
    // closes both the list and the plug-in's description.
    out << controlPort (Lv2Ports::enabled, Lv2Ports::enabledSymbol, "Enabled", 0.0f, 1.0f, 1.0f,
                        "\t\tlv2:designation lv2:enabled ;\n\t\tlv2:portProperty lv2:toggled , pprop:notOnGUI ;\n")
        << "\t] , [\n"
        << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << Lv2Ports::latency << " ;\n"
        << "\t\tlv2:symbol \"" << Lv2Ports::latencySymbol << "\" ;\n"
        << "\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:designation lv2:latency ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
        << "\t\tunits:unit units:frame ;\n"
        << "\t] .\n";
    return out.str();
}

// The subject is the plug-in's URI plus uiSuffix, the same one that dsp() and manifest() write;
// with a different one the host could not connect the two. Requiring instance-access means that
// the UI needs a direct pointer to the plug-in instance, so a host must run both in one process.
std::string ui (const Identity& id)
{
    std::ostringstream out;
    out << prefixes << "<" << id.uri << Lv2Ports::uiSuffix << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , ui:noUserResize ;\n"
        << "\tlv2:extensionData ui:idleInterface ;\n"
        << "\tui:portNotification";

    // Asks the host to report changes of each parameter's port to the UI as plain floats. The
    // first entry opens the list and later ones add the comma, so none is left over. The table
    // needs at least one parameter, or the property would have no value.
    for (std::size_t p = 0; p < ParameterTable::count; ++p)
        out << (p == 0 ? " [\n" : " , [\n") << "\t\tui:plugin <" << id.uri << "> ;\n"
            << "\t\tlv2:symbol \"" << ParameterTable::entries[p].identifier << "\" ;\n"
            << "\t\tui:protocol ui:floatProtocol\n\t]";

    out << " .\n";
    return out.str();
}

// A host reads the manifest first to find out what the bundle offers, and loads the other files
// through the seeAlso links. Those file names must match the ones main() writes.
std::string manifest (const Identity& id)
{
    std::ostringstream out;
    out << prefixes
        // The state keys, as the saved state and the preset use them.
        << "<" << id.uri << Lv2Ports::stateKeySuffix << ">\n\ta rdf:Property ;\n\trdfs:label \"state\" .\n\n"
        << "<" << id.uri << Lv2Ports::programKeySuffix << ">\n\ta rdf:Property ;\n\trdfs:label \"program\" .\n\n"
        << "<" << id.uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << id.binary << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << id.uri << Lv2Ports::uiSuffix << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << id.binary << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n\n"
        // The one program: the default settings, as port values for any host and as the program
        // number that presets from JUCE's wrapper carried.
        << "<" << id.uri << Lv2Ports::defaultPresetSuffix << ">\n\ta pset:Preset ;\n"
        << "\tlv2:appliesTo <" << id.uri << "> ;\n"
        << "\trdfs:label \"Default\" ;\n"
        << "\tlv2:port";

    // Uses the same identifiers and the same number format as the ports in dsp(), so the preset's
    // values equal the declared defaults. The enabled and latency ports are not part of it.
    for (std::size_t p = 0; p < ParameterTable::count; ++p)
        out << (p == 0 ? " [\n" : " , [\n") << "\t\tlv2:symbol \"" << ParameterTable::entries[p].identifier << "\" ;\n"
            << "\t\tpset:value " << decimal (ParameterTable::entries[p].defaultValue) << "\n\t]";

    // The leading semicolon carries on with the preset as subject. The program number has an
    // explicit type, because a bare 0 would be read as xsd:integer and not as xsd:int.
    out << " ;\n\tstate:state [\n\t\t<" << id.uri << Lv2Ports::programKeySuffix << "> \"0\"^^xsd:int\n\t] .\n";
    return out.str();
}

bool write (const std::string& path, const std::string& text)
{
    // Binary mode keeps "\n" as a single byte on every platform. If the file cannot be opened, the
    // stream is already in a failed state, the output does nothing and good() returns false.
    std::ofstream file (path, std::ios::binary);
    file << text;
    return file.good();
}
} // namespace

// Exits with 2 for a wrong call, 1 when a file cannot be written and 0 on success, so a build step
// can stop on any failure.
int main (int argc, char** argv)
{
    // Eight arguments plus the program's name.
    if (argc != 9)
    {
        std::cerr << "usage: " << argv[0] << " OUTPUT_DIR URI NAME VENDOR HOME_PAGE E_MAIL VERSION BINARY\n";
        return 2;
    }

    int major = 0, minor = 0, micro = 0;
    // "1.2" fills only two numbers and is refused. Text after the third number is not looked at,
    // so "1.2.3-beta" counts as 1.2.3. The major number is read for the format's sake and not used
    // afterwards.
    if (std::sscanf (argv[7], "%d.%d.%d", &major, &minor, &micro) != 3)
    {
        std::cerr << "version " << argv[7] << " is not MAJOR.MINOR.MICRO\n";
        return 2;
    }

    // argv[7], the version, is left out here because it goes in as the two numbers at the end.
    const Identity id { argv[2], argv[3], argv[4], argv[5], argv[6], argv[8], minor, micro };
    const std::string dir = argv[1];

    // The first failure stops the chain: later files are not written, and earlier ones stay in the
    // directory.
    const auto ok = write (dir + "/manifest.ttl", manifest (id)) && write (dir + "/dsp.ttl", dsp (id))
                    && write (dir + "/ui.ttl", ui (id));
    if (! ok)
        std::cerr << "cannot write into " << dir << "\n";
    return ok ? 0 : 1;
}
