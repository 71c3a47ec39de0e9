#pragma once
// The fixed lists every sample firm is made from: work codes, project templates, client
// groups and the pools that names and addresses are drawn from.

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace lwsample {

struct WorkCode {
    const char* code;
    const char* description;
    char tranType;    // 'T' or 'E'
    char chargeable;  // 'C' or 'N'
    int rateLevel;
    bool rateNotUsed;
    double flatRate, flatAmount;
    bool defaultRateIfZero, cpe;
};

extern const std::vector<WorkCode> kWorkCodes;

// Posted by project surcharges only, never entered as time.
constexpr const char* kSurchargeWorkCode = "SUR";

const WorkCode* findWorkCode(const QString& code);

struct TemplateTask {
    const char* id;
    const char* name;
    const char* workCode;
    const char* startType;  // "" counts as "S"
    int startDay;
    const char* startTask;
    QDate startDate;
    const char* finishType;
    int finishDay;
    QDate finishDate;
    int budgetHours;  // hundredths
};

struct TemplateProject {
    const char* code;
    const char* name;
    const char* startType;
    int startDay, startMonth;
    const char* finishType;
    int finishDay, finishMonth;
    int budgetHours;
    double budgetAmount;
    std::vector<TemplateTask> tasks;
};

// Together these use every planned-date type: project start A, F, S, R and finish A, F, S, R
// (with a month above 12 once); task start A, S, R, T and blank, task finish A, S, T.
const std::vector<TemplateProject>& templates();

struct GroupDef {
    const char* id;
    const char* description;
};
extern const std::vector<GroupDef> kGroups;

extern const QStringList kFirstNames;
extern const QStringList kLastNames;
extern const QStringList kBusinessWords;
extern const QStringList kBusinessKinds;
extern const QStringList kSuffixes;
extern const QStringList kCities;
extern const QStringList kStates;
extern const QStringList kStreets;

}  // namespace lwsample
