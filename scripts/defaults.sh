# Sourced by the scripts: the delivered defaults of the suite's settings. The programs carry the
# same values (src/shared/SuiteSettings.cpp); test_suite_settings checks that they agree.
MIS_DEFAULT_DB_PASSWORD='RiverOak#~+$'
