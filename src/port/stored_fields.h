#pragma once

#include "port/port_settings.h"

#include <QMetaType>
#include <QStringList>
#include <QVariant>

#include <vector>

// One pane as its project group keeps it: the connection and format records and the send
// history.
struct PaneRecord
{
    Settings settings;
    FormatSetting format;
    QStringList sendHistory;
};

// The stored fields, one row each: the record's member and, for every file that keeps it,
// its key, when it is written and what an absent key reads as. The settings store
// (SettingsService), pane 1's exchange with the remembered state, the project's pane groups
// (VynDocument), the settings-sync snapshot (SyncService) and the diagnostic pack's project
// filter all walk these rows, so a new option is one row and the widget that edits it.
// Data and the exchange between records only: each file's own text forms stay with its
// reader and writer, and a field's kind (below) tells them which form applies.
namespace StoredFields {

// How a member is held, and so how each file writes and reads it.
enum class Kind {
    Int,
    Bool,
    Text,
    Encoding, // a wire encoding's name: every file keeps its canonical name
    TextList,
    Port,   // a 16-bit port number, written as an int, read keeping its low 16 bits
    Colour, // written as "#rrggbb"
    Time,   // a time of day
    Font,   // family and point size (and, in a project, weight) under keys of their own
};

// A member of a record reached as a QVariant of the member's own type (an int for the
// server's bind address); `set` takes the connection mode through connectionModeFromInt
// and the bind address through tcpServerBindFromInt, as every reader has.
template <typename Record> struct Member
{
    Kind kind = Kind::Int;
    QVariant (*get)(const Record &) = nullptr;
    void (*set)(Record &, const QVariant &) = nullptr;
    explicit operator bool() const { return get != nullptr; }
};

// When pane 1 and the remembered state exchange a field: given to the pane at start-up,
// given again after a settings sync stored a received state, taken back into the state
// that is saved. A new pane starts from the remembered defaults of every such field.
enum Handover : unsigned {
    NotHanded = 0,
    AtStart = 1,
    AfterSync = 2,
    ReadBack = 4,
};
// Connection, format and display: the same on every computer that syncs.
inline constexpr unsigned kShared = AtStart | AfterSync | ReadBack;
// The log options stay this computer's own: a sync never changes how it logs.
inline constexpr unsigned kLocal = AtStart | ReadBack;

// A field's key at the top level of the settings store. An absent key, and a number key
// whose value is no number, read as the member's value in a default SessionState. A font
// is kept under "<key>Family" and "<key>Size".
struct StoreKey
{
    enum When {
        Always,
        SerialOnly, // only while the state is in serial mode: the last serial session's
                    // line values survive a session in another mode
        ReadOnly,   // read here, written by the commands that change it (or by nothing)
    };
    const char *key = nullptr;
    When when = Always;
};

// Where a settings-sync snapshot keeps a field: its path below "settings", and for a
// number the values a received snapshot may bring (any, when null; the local value stays
// for any other).
struct SyncKey
{
    const char *path = nullptr;
    bool (*accepts)(int) = nullptr;
    bool onRequest = false; // only in a snapshot that asks for it (the send history)
};

// A field of the remembered state (SessionState) with its keys.
struct Remembered
{
    Member<SessionState> member;
    StoreKey store;
    SyncKey sync;
};

// How a project writes and reads a pane key beyond its member's kind.
enum class ProjectForm {
    Plain,
    TimeFormat,  // a blank text reads as the default format
    JoinedList,  // the entries joined into one text by VynDocument::kHostJoin
    DialledHost, // absent: the newest host of the history just read, else the pane's own
};

// What an absent pane key of a project reads as. Zero: the kind's empty value (0, false,
// an empty text or list, an invalid colour, the default font). Keep: the new pane's own
// value (keys that older files lack).
struct Absent
{
    enum Form { Zero, Value, Computed, Keep };
    Form form = Zero;
    QVariant value;
    QString (*compute)() = nullptr;
    QVariant valueNow() const { return form == Computed ? QVariant(compute()) : value; }
};

// What the diagnostic pack's project filter does with a pane key.
enum class PackClass {
    Keep,
    SendHistory, // only when the send history is chosen
    HomePath,    // kept with the home folder written as "~"
    Drop,        // never in a pack
    Unlisted,    // not among the keys the filter knows: left out as an unknown key
};

// A pane key of a project: "<pane>/<key>" (a font: "<key>Family", "<key>Size",
// "<key>Weight").
struct ProjectKey
{
    const char *key = nullptr;
    ProjectForm form = ProjectForm::Plain;
    Absent absent;
    PackClass pack = PackClass::Keep;
    int progress = 0; // the save's progress step after this key, 0 for none
};

// One field of a pane: its project key, and the remembered state's twin that pane 1
// exchanges with it (`remembered.member` unset: none).
struct PaneField
{
    Member<PaneRecord> pane;
    ProjectKey project;
    Remembered remembered;
    unsigned handover = NotHanded;
};

// The pane's fields in the order a project writes them.
const std::vector<PaneField> &paneFields();
// The remembered state's fields that no pane holds (recent files, Quick Settings, ...).
// The Quick Settings field orders and hidden fields are maps and have readers of their own
// (SettingsKey::readQuickFields).
const std::vector<Remembered> &windowFields();
// Every field of the remembered state with a row: the window's, then pane 1's twins.
std::vector<const Remembered *> rememberedFields();

// The project keys of a pane field (three for the font, none for a field no project keeps).
QStringList projectKeys(const PaneField &field);
// The project's pane key names, every field's keys in order.
const QStringList &projectKeyNames();

// When the remembered state gives pane 1 its fields.
enum class Moment {
    NewPane, // every field with a twin: the defaults a new pane starts from
    Start,
    Sync,
};
// Gives the pane the state's twin of every field handed over at `moment`.
void give(const SessionState &state, PaneRecord &pane, Moment moment);
// Takes back into the state every field that is read back from pane 1.
void takeBack(SessionState &state, const PaneRecord &pane);

} // namespace StoredFields
