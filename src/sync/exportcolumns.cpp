/*
 * Turns blank-separated column lists into ordered column definitions and looks them up by table
 * name. parse() splits each list once, allDefs() keeps the results in a hash for the life of the
 * program, and exportColumnDefs() hands out the list for one table. columnsQuery() in the export
 * selection walks that list from front to back to build both the SELECT list and the element
 * names, so the order of the words here is the order of the output. The tables "group", "periods"
 * and "workcode" have no entry and are read by wholeTableQuery() instead.
 */
#include "sync/exportcolumns.h"

#include <QHash>
#include <QStringList>

namespace orva::sync {

namespace {

// "Name/50" sends the first 50 characters of Name: the web side keeps e-mail addresses and
// the mail server name in shorter fields than the firm database does.
QList<ExportColumnDef> parse(const char* text) {
    // The list keeps the order of the words. The compiler joins neighbouring string literals
    // without adding anything, so each piece of a list except its last must end in a blank:
    // "Address2" followed directly by "City" would become the single column "Address2City".
    QList<ExportColumnDef> defs;
    for (const QString& word :
         QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For "Email/50" the slash is at 5, so left(5) gives "Email" and mid(6) gives 50. A word
        // without a slash gets 0, which means the full value is sent. toInt() also gives 0 for
        // text that is no number, so a mistyped length removes the limit without any error.
        const qsizetype slash = word.indexOf(u'/');
        if (slash < 0)
            defs.append({word, 0});
        else
            defs.append({word.left(slash), word.mid(slash + 1).toInt()});
    }
    return defs;
}

const QHash<QString, QList<ExportColumnDef>>& allDefs() {
    // Built on the first call and then only read. Keys must be lower case because the lookup
    // lowers the table name first. The column names go into the statement text unquoted, so they
    // must be plain SQL identifiers and never come from outside. Their letter case does not reach
    // the element names: "Email" and "EMail" both become "email".
    static const QHash<QString, QList<ExportColumnDef>> defs{
        {QStringLiteral("client"),
         parse("ClientID Engagement BillingEngagement NameSort Name1 Name2 Address1 Address2 "
               "City State ZIP Country AltAddress1 AltAddress2 AltCity AltState AltZIP "
               "AltCountry Phone Extension Fax FaxExtension OtherPhone OtherExtension "
               "BillToAddress NonChargeAccount IsProspect Email/50 Partner Manager Accountant "
               "Biller OfficeID GroupID SIC EntityID ClientType1 ClientType2 LocalTaxID "
               "StateTaxID FederalTaxID Language HistoryRetention ProjectRetention InvFormatID "
               "SendStatement FinanceChargeAfter YearEnd LastBillDate LastBillAmount "
               "LastMarkUpDownAmount LastCashDate LastCashAmount WIPBalance ARBalance WIPLimit "
               "ARLimit Delinquent Referral AcquiredDate DroppedDate ChangedDate BillingNotes "
               "DiscountRate FlatRate FlatAmount AutoBill AutoRoundingPos Frequency IsFinal "
               "AutoBillCode AutoBillInvFormatID TaxRate1 TaxRate2 TaxRate3 BillingInProgress "
               "BillingReviewer OpeningCurrentWIPBalance OpeningCurrentARBalance "
               "OpeningYTDWIPBalance OpeningYTDARBalance EnglishMemo WIPCurrentCorrection "
               "ARCurrentCorrection WIPYTDCorrection ARYTDCorrection CorrectionPeriodDate "
               "LastUpdate VtqClientID VtqClientType VtqOfficeGroup VtqTaxPreparer BinderID")},
        {QStringLiteral("contact"),
         parse("ClientID Engagement PrimaryContact ReferenceNumber PersonalTitle FirstName "
               "MiddleName LastName JobTitle Address1 Address2 City State ZIP Country EMail/50 "
               "Phone Extension Fax FaxExtension Beeper OtherPhone OtherExtension Memo")},
        {QStringLiteral("firm"),
         parse("FirmID Datapath FirmName OfficeID HomeOfficeID CurrentPeriod CurrentPeriodDate "
               "PriorYearEnd PriorYearEndDate CurrentYearEnd CurrentYearEndDate "
               "LastAutoBillEvery LastAutoBillWeek LastAutoBillSemiMonth LastAutoBillMonth "
               "LastAutoBillQuarter LastAutoBillSemiYear LastAutoBillYear LastAutoBillCustom1 "
               "LastAutoBillCustom2 LastAutoBillCustom3 FinanceChargeRate FinChgThresholdBal "
               "FinChgMinCharge FinChgUseCompounding FinChgIncludeTax FinChgWarnIfExists "
               "FinChgLastPosted LastPeriodClose LastPurgeTrans LastPurgeProjects LastPurgeTime "
               "LastPurgeBillPara LockoutStatus PMVersion PMDataVersion LastEdit FilesEncrypted "
               "DefaultEngagement SystemAdministrator Password Options ClientCusDefs "
               "StaffCusDefs ProjectCusDefs ClientProcessID ClientProcessUser "
               "ClientProcessStamp ClientRefreshFlag MeridaneFxInterface IfcCount "
               "IfcDefaultPartner MaintenanceLockOwner FirmDomain CentralEmailAddress "
               "MailServerAddress/80 MailServerPort NotificationTarget CustomFieldsNeedDDSync "
               "FirmMailUserID MailUserIDSource")},
        {QStringLiteral("project"),
         parse("ClientID Engagement Project Name StartDate BudgetHours ActualAmount BudgetAmount "
               "Extension1 Extension2 Extension3 Extension4 ActualFinishDate FinishDate FixedFee "
               "FlatRate Frequency ActualHours InCharge ReOpened ActualStartDate SurchargeAmount "
               "SurchargeApplied SurchargeWorkCode TeamLeader TicklerDays TicklerSent Completed "
               "AlarmLevel EstPercntComp SurchargeApplyEnd CompletedPeriod StatusID "
               "StatutoryDueDate TaskReqOverride CalcBudgetByTask NotifyTaskOrder BudAmtInc "
               "BudAmtIncByPercent")},
        {QStringLiteral("staff"),
         parse("Inactive EmpID LoginName Password SSN PersonalTitle FirstName MiddleName "
               "LastName Address1 Address2 City State ZIP Country HomeEmail/50 WorkEmail/50 "
               "WorkExtension HomePhone Fax Beeper OtherPhone EmrgcyContact EmrgcyPhone "
               "EmrgcyExtension HireDate HireSalary JobTitle Manager ReviewDate Salaried Salary "
               "OfficeID DeptID StaffLevel EmpPwdLevelID TransReviewer LoggedIn Active TeamID "
               "CostRate Rate1 Rate2 Rate3 Rate4 Rate5 Rate6 Rate7 Rate8 Rate9 Rate10 "
               "TimeRetention Options ClientSubmitStamp InternetAllowed")},
        {QStringLiteral("task"),
         parse("ClientID Engagement Project TaskId NotifyTaskOrder TaskOrder Name AlarmLevel "
               "StartDate FinishDate ActualStartDate ActualFinishDate BudgetHours BudgetAmount "
               "ActualHours ActualAmount StaffLevel EmpId WorkCode Completed Reopened Memo "
               "NotifyInCharge NotifyTeamLeader")},
    };
    return defs;
}

}  // namespace

QList<ExportColumnDef> exportColumnDefs(const QString& table) {
    // An unknown table and a table without a list both give an empty list here, with no error.
    // columnsQuery() would build a SELECT without columns from that, so it is called only for
    // tables listed above.
    return allDefs().value(table.toLower());
}

}  // namespace orva::sync
