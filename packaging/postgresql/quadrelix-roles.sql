-- The roles of a plant's Quadrelix database. Run once, as a superuser or the
-- database's owner, in the database the plant gives Quadrelix:
--
--   psql -d quadrelix -f /usr/share/quadrelix/postgresql/quadrelix-roles.sql
--
-- quadrelix_owner   logs in once to create the tables (and after an upgrade
--                   of Quadrelix, to migrate them):
--                     quadrelix-history --database postgresql://quadrelix_owner@HOST/quadrelix list
-- quadrelix_writer  the programs on the PCs: connect, select and insert,
--                   nothing more (a read-out saved again or marked after a
--                   service is a row added, never one changed)
-- quadrelix_reader  maintenance and the web view: connect and select
--
-- Give each PC or person a login role of its own in one of the two groups:
--   CREATE ROLE line3 LOGIN IN ROLE quadrelix_writer;   \password line3
--   CREATE ROLE maint LOGIN IN ROLE quadrelix_reader;   \password maint
-- Running this file again changes nothing.

\set ON_ERROR_STOP on

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'quadrelix_owner') THEN
        CREATE ROLE quadrelix_owner LOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'quadrelix_writer') THEN
        CREATE ROLE quadrelix_writer NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'quadrelix_reader') THEN
        CREATE ROLE quadrelix_reader NOLOGIN;
    END IF;
END
$$;

-- The tables live in a schema of their own, found by every role of this
-- database.
CREATE SCHEMA IF NOT EXISTS quadrelix AUTHORIZATION quadrelix_owner;
ALTER DATABASE :"DBNAME" SET search_path = quadrelix, public;
REVOKE ALL ON SCHEMA quadrelix FROM PUBLIC;

GRANT CONNECT ON DATABASE :"DBNAME" TO quadrelix_owner, quadrelix_writer, quadrelix_reader;
GRANT USAGE ON SCHEMA quadrelix TO quadrelix_writer, quadrelix_reader;

-- What the owner creates later gets these rights at once.
ALTER DEFAULT PRIVILEGES FOR ROLE quadrelix_owner IN SCHEMA quadrelix
    GRANT SELECT, INSERT ON TABLES TO quadrelix_writer;
ALTER DEFAULT PRIVILEGES FOR ROLE quadrelix_owner IN SCHEMA quadrelix
    GRANT SELECT ON TABLES TO quadrelix_reader;
ALTER DEFAULT PRIVILEGES FOR ROLE quadrelix_owner IN SCHEMA quadrelix
    GRANT USAGE ON SEQUENCES TO quadrelix_writer;

-- Tables made before this file ran (or by an older Quadrelix) get the same.
GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA quadrelix TO quadrelix_writer;
GRANT SELECT ON ALL TABLES IN SCHEMA quadrelix TO quadrelix_reader;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA quadrelix TO quadrelix_writer;

-- An older Quadrelix let the writers change and delete read-outs; the tables
-- it left keep no such right.
DO $$
BEGIN
    IF to_regclass('quadrelix.readout_versions') IS NOT NULL THEN
        REVOKE UPDATE, DELETE ON quadrelix.readout_versions FROM quadrelix_writer;
    END IF;
    IF to_regclass('quadrelix.readouts') IS NOT NULL THEN
        REVOKE UPDATE, DELETE ON quadrelix.readouts FROM quadrelix_writer;
    END IF;
END
$$;
