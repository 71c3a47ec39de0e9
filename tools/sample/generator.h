#pragma once
// Makes the sample firm: the Generator draws every record from one random source in a fixed
// order and writes it through one Inserter per table. Its steps are defined by topic:
// firm.cpp (staff, periods, the firm record, groups, work codes), clients.cpp (clients and
// their contacts), projects.cpp (templates and the clients' projects and tasks) and
// timerows.cpp (past time and the next reference numbers).

#include "sample/catalogue.h"
#include "sample/inserter.h"
#include "sample/options.h"
#include "sample/rng.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orva {
struct ProgramConfig;
}

namespace lwsample {

inline double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}
inline double round4(double v) {
    return std::round(v * 10000.0) / 10000.0;
}

// Only A-Z survive in an ID; accented letters lose their accent.
QString idLetters(const QString& text, int count);

constexpr int kRateLevels = 10;  // a work code bills at one of these levels of its staff

struct Staff {
    QString empId, first, last, login;
    bool active = true;
    QString reviewer;
    double rates[kRateLevels] = {};
    double costRate = 0;
};

struct Client {
    QString id, engagement, name;
    bool nonCharge = false, prospect = false;
    QDate dropped;
    double discount = 1, flatRate = 0;
};

// Projects and tasks of clients are kept until time has added up their totals.
struct TaskRow {
    const TemplateTask* tmpl;
    QString empId;
    QDate start, finish, actualStart;
    bool completed = false;
    int actualHours = 0;
    double actualAmount = 0;
};

struct ProjectRow {
    int client;  // index into the client list
    const TemplateProject* tmpl;
    QString code;
    QDate start, finish, actualStart, actualFinish, lastTime;
    bool completed = false;
    QString inCharge, teamLeader;
    double flatRate = 0;
    bool surcharge = false, surchargeAtEnd = false;
    QString surchargeType, surchargeEmployee;
    int actualHours = 0;
    double actualAmount = 0;
    std::vector<TaskRow> tasks;
};

struct ClientTerms;  // clients.cpp
struct TimePools;    // timerows.cpp
struct TimeEntry;    // timerows.cpp

class Generator {
public:
    // `present` holds the upper-case names of the tables the database has.
    Generator(const Options& o, const orva::ProgramConfig& config, const QSqlDatabase& db,
              const QSet<QString>& present);

    void run();

    // "TABLE count" for each table the database has.
    QString summary() const;

private:
    Inserter& table(const char* name);
    int staffCount() const { return static_cast<int>(m_staff.size()); }

    QString makeGuid();
    QDate randomDate(const QDate& from, const QDate& to);
    QString phone();
    Inserter& address(Inserter& ins);

    // firm.cpp
    void makeStaff();
    void drawStaff(int count);
    void writeStaff();
    void makePeriods();
    void makeFirm(const QString& firmId);
    void makeGroups();
    void makeWorkCodes();

    // clients.cpp
    QString clientName(int i);
    double balance(double limit, bool over, int noLimitMax);
    void makeClients();
    Client drawClient(int i, const QString& id, const QString& engagement, const QString& name);
    ClientTerms drawTerms(int i);
    void writeClient(Inserter& clients, const Client& c, const ClientTerms& t, bool taxEngagement);
    void writeContacts(Inserter& contacts, const Client& c);
    QDateTime lastUpdate();

    // projects.cpp
    void makeTemplates();
    void makeProjects();
    ProjectRow drawProject(int client, const TemplateProject& t);
    void writeProjects();

    // timerows.cpp
    void makeTime();
    TimeEntry drawTimeEntry(const TimePools& pools);
    void writeTime(Inserter& ins, int reference, const TimeEntry& e);
    void addToTotals(const TimeEntry& e);
    void writeRefNum();

    const Options& m_o;
    const orva::ProgramConfig& m_config;
    Rng m_rng;
    std::map<std::string, std::unique_ptr<Inserter>> m_inserters;
    std::vector<Staff> m_staff;
    std::vector<Client> m_clients;
    std::vector<ProjectRow> m_projects;
    int m_contactNumber = 0;
    int m_lastReference = 0;
};

}  // namespace lwsample
