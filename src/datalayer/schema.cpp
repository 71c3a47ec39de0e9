/*
 * Builds the Ledgerwell database definition in memory and answers lookups by name. One function
 * for each table strings its columns together with the Columns builder and adds the indexes;
 * buildTables() collects the results, and ledgerwellTables() keeps that one list for the whole
 * run. findTableDef(), TableDef::column() and TableDef::index() search without regard to case and
 * hand out pointers into the lists, so callers must not free them. A second part translates
 * between logical types and their dictionary names through a single table. Nothing here touches a
 * database.
 */
#include "datalayer/schema.h"

#include <array>
#include <utility>

namespace orva::lw {

namespace {

// Both directions of the name conversion read this table, so a new LogicalType needs one row here
// and a larger count. With fewer rows than the count the rest would be zero-filled: a null name
// with type Character, which logicalTypeFromName() would then match for an empty string.
constexpr std::array<std::pair<LogicalType, const char*>, 15> kTypeNames{{
    {LogicalType::Character, "character"},
    {LogicalType::CICharacter, "cicharacter"},
    {LogicalType::Memo, "memo"},
    {LogicalType::Date, "date"},
    {LogicalType::Timestamp, "timestamp"},
    {LogicalType::Time, "time"},
    {LogicalType::Logical, "logical"},
    {LogicalType::ShortInt, "shortint"},
    {LogicalType::Integer, "integer"},
    {LogicalType::AutoInc, "autoinc"},
    {LogicalType::Double, "double"},
    {LogicalType::Money, "money"},
    {LogicalType::Raw, "raw"},
    {LogicalType::VarBinary, "varbinary"},
    {LogicalType::Blob, "blob"},
}};

// Field lengths shared by every table, so that a key copied from one table to another
// always fits. They follow the downloaded time record, which cuts each key to these sizes.
constexpr int kEmpId = 5;
// Sizes ClientID in CLIENT, CONTACT, PROJECT, TASK and TIME. Together with kEngagement it forms
// the key that ties those tables together, so a new width has to reach all of them at once, which
// the shared constant sees to.
constexpr int kClientId = 10;
constexpr int kEngagement = 5;
// Also sizes PROJECT.TemplateID, so that column can take any value that fits a project key.
constexpr int kProject = 10;
constexpr int kTaskId = 5;
constexpr int kWorkCode = 5;
constexpr int kShortCode = 5;  // offices, departments, groups, teams, client types
constexpr int kPhone = 20;
constexpr int kPhoneExt = 6;
constexpr int kEmail = 100;  // exports send only the first 50 characters

// Builds one table's column list in a compact, readable way.
class Columns {
public:
    // Each call appends one column and returns the same builder, so the order of the calls is the
    // column order of the table. Types without a length argument keep the length 0.
    Columns& chr(const char* name, int length) { return add(name, LogicalType::Character, length); }
    Columns& cichr(const char* name, int length) {
        return add(name, LogicalType::CICharacter, length);
    }
    Columns& memo(const char* name) { return add(name, LogicalType::Memo); }
    Columns& date(const char* name) { return add(name, LogicalType::Date); }
    Columns& stamp(const char* name) { return add(name, LogicalType::Timestamp); }
    Columns& logical(const char* name) { return add(name, LogicalType::Logical); }
    Columns& shortint(const char* name) { return add(name, LogicalType::ShortInt); }
    Columns& integer(const char* name) { return add(name, LogicalType::Integer); }
    Columns& money(const char* name) { return add(name, LogicalType::Money); }
    Columns& raw(const char* name, int length) { return add(name, LogicalType::Raw, length); }
    Columns& blob(const char* name) { return add(name, LogicalType::Blob); }

    // Postal address block: the same fields on clients, contacts and staff.
    Columns& address(const char* prefix = "") {
        // "Alt" gives AltAddress1 to AltCountry, an empty prefix gives Address1 to Country. A
        // table that calls this twice needs different prefixes, because TableDef::column() returns
        // the first match and would never reach the second block.
        const QString p = QString::fromLatin1(prefix);
        return add(p + QStringLiteral("Address1"), LogicalType::Character, 40)
            .add(p + QStringLiteral("Address2"), LogicalType::Character, 40)
            .add(p + QStringLiteral("City"), LogicalType::Character, 30)
            .add(p + QStringLiteral("State"), LogicalType::Character, 20)
            .add(p + QStringLiteral("ZIP"), LogicalType::Character, 10)
            .add(p + QStringLiteral("Country"), LogicalType::Character, 30);
    }

    // Moves the list out instead of copying it, so it must be the last call on a builder.
    QList<ColumnDef> take() { return std::move(m_columns); }

private:
    Columns& add(const char* name, LogicalType type, int length = 0) {
        return add(QString::fromLatin1(name), type, length);
    }
    // Every column method ends here, those with a plain char name by way of the overload above.
    // Repeated names are not checked for, so each table function has to keep its own distinct.
    Columns& add(const QString& name, LogicalType type, int length = 0) {
        m_columns.append(ColumnDef{name, type, length});
        return *this;
    }
    QList<ColumnDef> m_columns;
};

IndexDef primary(const char* fields) {
    return IndexDef{QStringLiteral("PRIMARY"), QString::fromLatin1(fields), true};
}
// Not unique unless the caller says so. The name may even be "PRIMARY", as in firmrecTable(), so
// code that needs uniqueness must read the flag and not the name.
IndexDef keyIndex(const char* name, const char* fields, bool unique = false) {
    return IndexDef{QString::fromLatin1(name), QString::fromLatin1(fields), unique};
}

// Columns such as SystemAdministrator and MaintenanceLockOwner are sized with kEmpId so that they
// can hold any STAFF.EmpID. The definition has no means to express such a link between tables, so
// a reader must allow for an ID that has no STAFF row.
TableDef firmTable() {
    Columns c;
    c.chr("FirmID", 40)
        .chr("Datapath", 254)
        .chr("FirmName", 60)
        .chr("OfficeID", kShortCode)
        .chr("HomeOfficeID", kShortCode)
        // Period numbers; the matching ...Date columns hold the period end dates.
        .integer("CurrentPeriod")
        .date("CurrentPeriodDate")
        .integer("PriorYearEnd")
        .date("PriorYearEndDate")
        .integer("CurrentYearEnd")
        .date("CurrentYearEndDate")
        .date("LastAutoBillEvery")
        .date("LastAutoBillWeek")
        .date("LastAutoBillSemiMonth")
        .date("LastAutoBillMonth")
        .date("LastAutoBillQuarter")
        .date("LastAutoBillSemiYear")
        .date("LastAutoBillYear")
        .date("LastAutoBillCustom1")
        .date("LastAutoBillCustom2")
        .date("LastAutoBillCustom3")
        .money("FinanceChargeRate")
        .money("FinChgThresholdBal")
        .money("FinChgMinCharge")
        .logical("FinChgUseCompounding")
        .logical("FinChgIncludeTax")
        .logical("FinChgWarnIfExists")
        .date("FinChgLastPosted")
        .date("LastPeriodClose")
        .date("LastPurgeTrans")
        .date("LastPurgeProjects")
        .date("LastPurgeTime")
        .date("LastPurgeBillPara")
        .chr("LockoutStatus", 1)
        .chr("PMVersion", 10)
        .integer("PMDataVersion")
        .stamp("LastEdit")
        .logical("FilesEncrypted")
        .chr("DefaultEngagement", kEngagement)
        .chr("SystemAdministrator", kEmpId)
        .raw("Password", 15)  // scrambled like STAFF.Password
        .raw("Options", 124)
        .blob("ClientCusDefs")
        .blob("StaffCusDefs")
        .blob("ProjectCusDefs")
        .chr("ClientProcessID", 40)
        .chr("ClientProcessUser", kEmpId)
        .stamp("ClientProcessStamp")
        .chr("ClientRefreshFlag", 40)  // compared as text with the server's flag
        .logical("MeridaneFxInterface")
        .integer("IfcCount")
        .chr("IfcDefaultPartner", kEmpId)
        .chr("MaintenanceLockOwner", kEmpId)
        .chr("FirmDomain", kEmail)
        .chr("CentralEmailAddress", kEmail)
        .chr("MailServerAddress", 254)
        .integer("MailServerPort")
        .chr("NotificationTarget", kEmail)
        .logical("CustomFieldsNeedDDSync")
        .chr("FirmMailUserID", kEmail)
        .shortint("MailUserIDSource");
    return TableDef{QStringLiteral("FIRM"), c.take(), {primary("FirmID")}};
}

TableDef staffTable() {
    Columns c;
    c.chr("Inactive", 1)  // "T" or "F"; exports skip "T"
        .chr("EmpID", kEmpId)
        .chr("LoginName", 20)
        .raw("Password", 15)
        .chr("SSN", 11)
        .chr("PersonalTitle", 10)
        .chr("FirstName", 20)
        .chr("MiddleName", 20)
        .chr("LastName", 30)
        .address()
        .chr("HomeEmail", kEmail)
        .chr("WorkEmail", kEmail)
        .chr("WorkExtension", kPhoneExt)
        .chr("HomePhone", kPhone)
        .chr("Fax", kPhone)
        .chr("Beeper", kPhone)
        .chr("OtherPhone", kPhone)
        .chr("EmrgcyContact", 40)
        .chr("EmrgcyPhone", kPhone)
        .chr("EmrgcyExtension", kPhoneExt)
        .date("HireDate")
        .money("HireSalary")
        .chr("JobTitle", 30)
        .chr("Manager", kEmpId)
        .date("ReviewDate")
        .logical("Salaried")
        .money("Salary")
        .chr("OfficeID", kShortCode)
        .chr("DeptID", kShortCode)
        .shortint("StaffLevel")
        .chr("EmpPwdLevelID", 10)
        .chr("TransReviewer", kEmpId)
        .shortint("LoggedIn")  // bit set shared with the Ledgerwell product
        .raw("Active", 4)      // only the first byte decides
        .chr("TeamID", kShortCode)
        .money("CostRate")
        .money("Rate1")
        .money("Rate2")
        .money("Rate3")
        .money("Rate4")
        .money("Rate5")
        .money("Rate6")
        .money("Rate7")
        .money("Rate8")
        .money("Rate9")
        .money("Rate10")
        .shortint("TimeRetention")
        .raw("Options", 256)
        .stamp("ClientSubmitStamp")
        .logical("InternetAllowed");
    // Inactive is part of the primary key, so the pair must be unique, but one EmpID may appear
    // under both "T" and "F". EMPID serves lookups by the ID alone and is not unique, so its
    // reader must be ready for more than one row. BYLOGINNAME and BYNAME allow duplicates as well.
    return TableDef{QStringLiteral("STAFF"),
                    c.take(),
                    {primary("Inactive;EmpID"), keyIndex("EMPID", "EmpID"),
                     keyIndex("BYLOGINNAME", "LoginName"), keyIndex("BYNAME", "LastName;FirstName"),
                     keyIndex("BYACTIVENAME", "Active;LastName;FirstName")}};
}

// NameSort is the one case-insensitive column of the whole definition, so "Miller" and "MILLER"
// count as equal there, while ClientID and the other character columns compare exactly. The two
// address() calls add twelve columns, six without a prefix and six with "Alt".
TableDef clientTable() {
    Columns c;
    c.chr("ClientID", kClientId)
        .chr("Engagement", kEngagement)
        .chr("BillingEngagement", kEngagement)
        .cichr("NameSort", 40)
        .chr("Name1", 60)
        .chr("Name2", 60)
        .address()
        .address("Alt")
        .chr("Phone", kPhone)
        .chr("Extension", kPhoneExt)
        .chr("Fax", kPhone)
        .chr("FaxExtension", kPhoneExt)
        .chr("OtherPhone", kPhone)
        .chr("OtherExtension", kPhoneExt)
        .shortint("BillToAddress")  // which of the two addresses bills go to
        .logical("NonChargeAccount")
        .logical("IsProspect")
        .chr("Email", kEmail)
        .chr("Partner", kEmpId)
        .chr("Manager", kEmpId)
        .chr("Accountant", kEmpId)
        .chr("Biller", kEmpId)
        .chr("OfficeID", kShortCode)
        .chr("GroupID", kShortCode)
        .chr("SIC", 10)
        .chr("EntityID", kShortCode)
        .chr("ClientType1", kShortCode)
        .chr("ClientType2", kShortCode)
        .chr("LocalTaxID", 20)
        .chr("StateTaxID", 20)
        .chr("FederalTaxID", 20)
        .chr("Language", 10)
        .shortint("HistoryRetention")
        .shortint("ProjectRetention")
        .chr("InvFormatID", 10)
        .logical("SendStatement")
        .shortint("FinanceChargeAfter")
        .date("YearEnd")  // only month and day matter
        .date("LastBillDate")
        .money("LastBillAmount")
        .money("LastMarkUpDownAmount")
        .date("LastCashDate")
        .money("LastCashAmount")
        .money("WIPBalance")
        .money("ARBalance")
        .money("WIPLimit")
        .money("ARLimit")
        .logical("Delinquent")
        .chr("Referral", 40)
        .date("AcquiredDate")
        .date("DroppedDate")
        .date("ChangedDate")
        .memo("BillingNotes")
        .money("DiscountRate")  // a factor: 1 means no discount
        .money("FlatRate")
        .money("FlatAmount")
        .logical("AutoBill")
        .shortint("AutoRoundingPos")
        .chr("Frequency", 1)
        .logical("IsFinal")
        .chr("AutoBillCode", 10)
        .chr("AutoBillInvFormatID", 10)
        .money("TaxRate1")
        .money("TaxRate2")
        .money("TaxRate3")
        .logical("BillingInProgress")
        .chr("BillingReviewer", kEmpId)
        .money("OpeningCurrentWIPBalance")
        .money("OpeningCurrentARBalance")
        .money("OpeningYTDWIPBalance")
        .money("OpeningYTDARBalance")
        .memo("EnglishMemo")
        .money("WIPCurrentCorrection")
        .money("ARCurrentCorrection")
        .money("WIPYTDCorrection")
        .money("ARYTDCorrection")
        .date("CorrectionPeriodDate")
        .stamp("LastUpdate")  // incremental exports compare it with a date
        .chr("VtqClientID", 20)
        .chr("VtqClientType", 10)
        .chr("VtqOfficeGroup", 10)
        .chr("VtqTaxPreparer", 10)
        .chr("BinderID", 20);
    // A client row is known by both columns: ClientID "A100" with the engagements "1" and "2"
    // makes two rows, each with its own balances. CONTACT, PROJECT, TASK and TIME carry the same
    // pair.
    return TableDef{QStringLiteral("CLIENT"), c.take(), {primary("ClientID;Engagement")}};
}

TableDef contactTable() {
    Columns c;
    c.chr("ClientID", kClientId)
        .chr("Engagement", kEngagement)
        .logical("PrimaryContact")
        .integer("ReferenceNumber")  // numbered from RefNum.CONTACT_ReferenceNumber
        .chr("PersonalTitle", 10)
        .chr("FirstName", 20)
        .chr("MiddleName", 20)
        .chr("LastName", 30)
        .chr("JobTitle", 30)
        .address()
        .chr("Email", kEmail)
        .chr("Phone", kPhone)
        .chr("Extension", kPhoneExt)
        .chr("Fax", kPhone)
        .chr("FaxExtension", kPhoneExt)
        .chr("Beeper", kPhone)
        .chr("OtherPhone", kPhone)
        .chr("OtherExtension", kPhoneExt)
        .memo("Memo");
    // ReferenceNumber alone identifies a contact. BYCLIENT is not unique, so one client engagement
    // can have many contacts, and the indexes do not keep two of them from having PrimaryContact
    // set.
    return TableDef{QStringLiteral("CONTACT"),
                    c.take(),
                    {primary("ReferenceNumber"), keyIndex("BYCLIENT", "ClientID;Engagement")}};
}

// BudgetHours holds whole hundredths in an integer: 7.5 hours is 750, and a plain 7 would read as
// 0.07 hours.
TableDef projectTable() {
    Columns c;
    c.chr("ClientID", kClientId)
        .chr("Engagement", kEngagement)
        .chr("Project", kProject)
        .chr("Name", 40)
        .date("StartDate")
        .integer("BudgetHours")  // hundredths of an hour, like TIME.Hours
        .money("ActualAmount")
        .money("BudgetAmount")
        // Extended due dates (filing extensions).
        .date("Extension1")
        .date("Extension2")
        .date("Extension3")
        .date("Extension4")
        .date("ActualFinishDate")
        .date("FinishDate")
        .money("FixedFee")
        .money("FlatRate")
        .chr("Frequency", 1)
        .integer("ActualHours")
        .chr("InCharge", kEmpId)
        .logical("ReOpened")
        .date("ActualStartDate")
        .money("SurchargeAmount")
        .logical("SurchargeApplied")
        .chr("SurchargeWorkCode", kWorkCode)
        .chr("TeamLeader", kEmpId)
        .shortint("TicklerDays")
        .logical("TicklerSent")
        .chr("Completed", 1)  // "T" or "F", read as text
        .shortint("AlarmLevel")
        .shortint("EstPercntComp")
        .logical("SurchargeApplyEnd")
        .integer("CompletedPeriod")
        .chr("StatusID", kShortCode)
        .date("StatutoryDueDate")
        .logical("TaskReqOverride")
        .logical("CalcBudgetByTask")
        .logical("NotifyTaskOrder")
        .money("BudAmtInc")
        .logical("BudAmtIncByPercent")
        .memo("Memo")
        .chr("SurchargeType", 1)  // "I" in charge, "T" team leader, "O" SurchargeEmployee
        .chr("SurchargeEmployee", kEmpId)
        .chr("TemplateID", kProject)
        .chr("PlannedStartDateType", 1)
        .shortint("PlannedStartDateDay")
        .shortint("PlannedStartDateMonth")  // above 12 allowed: months after the year end
        .chr("PlannedFinishDateType", 1)
        .shortint("PlannedFinishDateDay")
        .shortint("PlannedFinishDateMonth");
    return TableDef{QStringLiteral("PROJECT"), c.take(), {primary("ClientID;Engagement;Project")}};
}

// Planned dates here have a type and a day but no month, and PlannedStartDateTask has no
// counterpart in PROJECT, so code that handles both tables cannot treat their planning columns
// alike.
TableDef taskTable() {
    Columns c;
    c.chr("ClientID", kClientId)
        .chr("Engagement", kEngagement)
        .chr("Project", kProject)
        .chr("TaskID", kTaskId)
        .logical("NotifyTaskOrder")
        .shortint("TaskOrder")
        .chr("Name", 40)
        .shortint("AlarmLevel")
        .date("StartDate")
        .date("FinishDate")
        .date("ActualStartDate")
        .date("ActualFinishDate")
        .integer("BudgetHours")
        .money("BudgetAmount")
        .integer("ActualHours")
        .money("ActualAmount")
        .shortint("StaffLevel")
        .chr("EmpID", kEmpId)
        .chr("WorkCode", kWorkCode)
        .logical("Completed")  // unlike PROJECT.Completed, a real logical
        .logical("Reopened")
        .memo("Memo")
        .logical("NotifyInCharge")
        .logical("NotifyTeamLeader")
        .chr("PlannedStartDateType", 1)
        .shortint("PlannedStartDateDay")
        .chr("PlannedStartDateTask", kTaskId)
        .chr("PlannedFinishDateType", 1)
        .shortint("PlannedFinishDateDay");
    // The key is the PROJECT key with TaskID added, so a search on its first three columns covers
    // all tasks of one project. TaskOrder is outside the key, and two tasks may therefore share a
    // position.
    return TableDef{
        QStringLiteral("TASK"), c.take(), {primary("ClientID;Engagement;Project;TaskID")}};
}

// TranType and Chargeable have the same one-character width as the columns of those names in TIME,
// so either code fits a time row unchanged.
TableDef workCodeTable() {
    Columns c;
    c.chr("WorkCode", kWorkCode)
        .chr("Description", 40)
        .chr("TranType", 1)    // "T" time or "E" expense
        .chr("Chargeable", 1)  // "C" or "N"
        .shortint("RateLevel")
        .logical("RateNotUsed")
        .money("FlatRate")
        .money("FlatAmount")
        .logical("DefaultRateIfZero")
        .logical("CPE");
    return TableDef{QStringLiteral("WORKCODE"), c.take(), {primary("WorkCode")}};
}

TableDef periodsTable() {
    Columns c;
    c.integer("PeriodNum").date("PeriodDate");
    return TableDef{QStringLiteral("PERIODS"), c.take(), {primary("PeriodNum")}};
}

// GROUP is a reserved word in SQL, so a statement must quote the table name. CLIENT.GroupID has
// the same width as the key here.
TableDef groupTable() {
    Columns c;
    c.chr("GroupID", kShortCode).chr("Description", 40);
    return TableDef{QStringLiteral("GROUP"), c.take(), {primary("GroupID")}};
}

// A time row has room for the whole TASK key, ClientID, Engagement, Project and TaskID, but the
// four columns lie scattered and outside the primary key. Address them by name; their order here
// is not the key order.
TableDef timeTable() {
    Columns c;
    c.money("AdjAmount")
        .money("AdjRate")
        .chr("Chargeable", 1)
        .chr("ClientID", kClientId)
        .money("Cost")
        .memo("Description")
        .logical("DiscountApplied")
        .chr("Engagement", kEngagement)
        .integer("Hours")  // hundredths of an hour
        .memo("Notes")
        .chr("Project", kProject)
        .integer("ReferenceNumber")
        .chr("Reviewer", kEmpId)
        .chr("EmpID", kEmpId)
        .money("StdAmount")
        .money("StdRate")
        .stamp("StartTime")
        .chr("Status", 1)
        .stamp("StopTime")
        .chr("TaskID", kTaskId)
        .date("TranDate")
        .chr("TranType", 1)
        .logical("UseFlatAmount")
        .logical("UserOverride")
        .chr("WhoEntered", kEmpId)
        .chr("WorkCode", kWorkCode)
        .stamp("SyncTime")
        .chr("Origin", 1)
        .integer("ExtReference")
        .chr("WhoEdited", kEmpId)
        .chr("SourceApp", 1);  // surcharge rows hold a NUL character here
    // "ByExtReference" is missing on purpose: the program adds it on first open.
    return TableDef{QStringLiteral("TIME"), c.take(), {primary("ReferenceNumber")}};
}

// CONTACT_ReferenceNumber, for example, holds the next value for CONTACT.ReferenceNumber. The
// table has no index at all, so TableDef::index() returns null even for "PRIMARY", and code that
// goes through the key of every table must allow for that.
TableDef refNumTable() {
    // One row; each column is the next key of table + "_" + key column.
    Columns c;
    c.integer("TIME_ReferenceNumber").integer("CONTACT_ReferenceNumber");
    return TableDef{QStringLiteral("RefNum"), c.take(), {}};
}

// The index is made with keyIndex() and not primary(), although it is named "PRIMARY": primary()
// would set the unique flag and so demand a different StartTime for each row.
TableDef firmrecTable() {
    Columns c;
    c.stamp("StartTime")
        .chr("EmpID", kEmpId)
        .chr("Application", 1)
        .chr("ActiveWindow", 64)
        .chr("MessageType", 1)
        .integer("MessageID")
        .memo("Description");
    // Not unique: two processes may log within the same clock reading.
    return TableDef{QStringLiteral("firmrec"), c.take(), {keyIndex("PRIMARY", "StartTime")}};
}

// A new table function has no effect until it is listed here, and this order is the one in which
// ledgerwellTables() hands the tables out.
QList<TableDef> buildTables() {
    return {firmTable(),    staffTable(), clientTable(),   contactTable(),
            projectTable(), taskTable(),  workCodeTable(), periodsTable(),
            groupTable(),   timeTable(),  refNumTable(),   firmrecTable()};
}

}  // namespace

QString logicalTypeName(LogicalType type) {
    for (const auto& [t, name] : kTypeNames)
        if (t == type)
            return QString::fromLatin1(name);
    return QString();
}

// Case does not matter, so "CICHARACTER" gives CICharacter, but the whole name must match: "char"
// is not found. type may be null when only the check matters, and it is left as it was when the
// result is false.
bool logicalTypeFromName(const QString& name, LogicalType* type) {
    for (const auto& [t, n] : kTypeNames) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            if (type)
                *type = t;
            return true;
        }
    }
    return false;
}

// The pointer leads into this table's own list, so it is valid only while the TableDef lives and
// its columns are not changed.
const ColumnDef* TableDef::column(const QString& columnName) const {
    for (const ColumnDef& c : columns)
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The pointer has the same limits as that of column(). "byclient" finds BYCLIENT in CONTACT, but
// "ByExtReference" gives null for TIME, whose definition leaves that index out.
const IndexDef* TableDef::index(const QString& indexName) const {
    for (const IndexDef& i : indexes)
        if (i.name.compare(indexName, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// With kDataVersion at 281 the %1 turns into 281; a new data version is set in that constant, not
// here.
QString defaultUserProperty() {
    return QStringLiteral("*v*%1*e*F").arg(kDataVersion);
}

const QList<TableDef>& ledgerwellTables() {
    // Built on the first call; C++ guards a static local against two threads building it at once.
    // Later calls return the same list, so pointers to its tables stay valid.
    static const QList<TableDef> tables = buildTables();
    return tables;
}

// "refnum" finds RefNum and "FIRMREC" finds firmrec. The loop runs over the shared list itself,
// because the address of an element in a local copy would dangle after the return.
const TableDef* findTableDef(const QString& name) {
    for (const TableDef& t : ledgerwellTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

}  // namespace orva::lw
