import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";

import { commands, type BackendCommands } from "../backend/commands";
import { formatCliError } from "../backend/errors";
import { reportAppError } from "../backend/events";
import type { DiscoveredMcpServer, McpServer, McpServersView, McpServerStatus } from "../backend/records";
import { useI18n } from "../i18n";
import { PlusIcon } from "../ui/icons";
import { Button, Field, Skeleton } from "../ui/primitives";
import { McpDiscoverDialog } from "./McpDiscoverDialog";
import { McpServerCard } from "./McpServerCard";
import { canAdd, kEmptyMcpForm, serverFromRecord, serverOf, statusOf, type McpForm } from "./mcp_form";
import "./mcp.css";

export type McpApi = Pick<
  BackendCommands,
  "mcpServersGet" | "mcpServersStatus" | "mcpServersAdd" | "mcpServersRemove" | "mcpServersSetEnabled" | "mcpServersReload" | "mcpDiscover"
>;

export interface McpServersPaneProps {
  api?: McpApi;
  // Told after each change of the list succeeded, so a running bridge can be offered a
  // restart; `notice` is where that offer shows.
  onPolicyChanged?: () => void;
  notice?: ReactNode;
}

// The "Local MCP" settings section: the tool servers the agent bridge may start and call.
export function McpServersPane({ api = commands, onPolicyChanged = () => {}, notice }: McpServersPaneProps) {
  const { t } = useI18n();
  const [list, setList] = useState<McpServersView | null>(null);
  const [listError, setListError] = useState<unknown>(null);
  const [statuses, setStatuses] = useState<McpServerStatus[] | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<McpForm>(kEmptyMcpForm);
  const [formError, setFormError] = useState(false);
  const [discoverOpen, setDiscoverOpen] = useState(false);
  const [discovered, setDiscovered] = useState<DiscoveredMcpServer[] | null>(null);
  const live = useRef(true);

  // Resolves false when the list could not be read; the list shown before stays.
  const load = useCallback(async (): Promise<boolean> => {
    try {
      const view = await api.mcpServersGet();
      if (!live.current) return true;
      setList(view);
      setListError(null);
    } catch (error) {
      if (live.current) setListError(error);
      return false;
    }
    try {
      const answer = await api.mcpServersStatus();
      if (live.current) setStatuses(Array.isArray(answer) ? answer : null);
    } catch {
      // No bridge running (or it did not answer): the states are unknown.
      if (live.current) setStatuses(null);
    }
    return true;
  }, [api]);

  useEffect(() => {
    live.current = true;
    const timer = setTimeout(() => void load(), 0);
    return () => {
      live.current = false;
      clearTimeout(timer);
    };
  }, [load]);

  const changed = async (change: Promise<unknown>) => {
    await change;
    onPolicyChanged();
    await load();
  };
  const onToggle = (server: McpServer) =>
    void changed(api.mcpServersSetEnabled({ id: server.id, enabled: !server.enabled })).catch(reportAppError);
  const onRemove = (server: McpServer) => void changed(api.mcpServersRemove({ id: server.id })).catch(reportAppError);

  const add = async () => {
    if (!canAdd(form)) return;
    setFormError(false);
    try {
      await api.mcpServersAdd({ server: serverOf(form) });
      onPolicyChanged();
      if (!(await load())) throw new Error("the list could not be read again");
      setForm(kEmptyMcpForm);
      setFormOpen(false);
    } catch {
      setFormError(true);
    }
  };

  const reload = async () => {
    try {
      await api.mcpServersReload();
    } catch {
      return;
    }
    await load();
  };

  const discover = async () => {
    setDiscovered(null);
    setDiscoverOpen(true);
    let found: DiscoveredMcpServer[] = [];
    try {
      const answer = await api.mcpDiscover();
      if (Array.isArray(answer)) found = answer;
    } catch {
      // Nothing found is what a failed search shows.
    }
    if (live.current) setDiscovered(found);
  };

  const onImport = (server: DiscoveredMcpServer) =>
    void changed(
      api.mcpServersAdd({ server: { id: server.id, command: server.command, args: server.args, env: server.env, enabled: true } }),
    ).catch(reportAppError);

  const edit = (field: keyof McpForm, value: string) => {
    setForm((current) => ({ ...current, [field]: value }));
    if (field === "id" || field === "command") setFormError(false);
  };

  const servers = (list?.servers ?? []).map(serverFromRecord);
  return (
    <div className="mcp">
      <div className="mcp__head">
        <div>
          <h3 className="mcp__title">{t("policy.mcp.title")}</h3>
          <p className="mcp__desc">{t("policy.mcp.desc")}</p>
        </div>
        <div className="mcp__head-actions">
          <Button size="sm" onClick={() => void discover()}>
            {t("policy.mcp.discover")}
          </Button>
          <Button size="sm" disabled={statuses === null} onClick={() => void reload()}>
            {t("policy.mcp.reload")}
          </Button>
        </div>
      </div>
      {notice}
      {listError !== null && (
        <p className="mcp__error" role="alert">
          {formatCliError(listError)}
        </p>
      )}
      {list === null ? (
        listError === null && <Skeleton lines={3} />
      ) : servers.length === 0 ? (
        <p className="mcp__empty">{t("policy.mcp.empty")}</p>
      ) : (
        <ul className="mcp__list">
          {servers.map((server, index) => (
            <McpServerCard
              key={`${server.id}:${index}`}
              server={server}
              status={statusOf(server, statuses)}
              onToggle={onToggle}
              onRemove={onRemove}
            />
          ))}
        </ul>
      )}
      {formOpen ? (
        <form
          className="mcp__form"
          onSubmit={(event) => {
            event.preventDefault();
            void add();
          }}
        >
          <Field aria-label={t("policy.mcp.id")} placeholder={t("policy.mcp.idPlaceholder")} value={form.id} onChange={(e) => edit("id", e.target.value)} />
          <Field
            aria-label={t("policy.mcp.command")}
            placeholder={t("policy.mcp.commandPlaceholder")}
            value={form.command}
            onChange={(e) => edit("command", e.target.value)}
          />
          <Field aria-label={t("policy.mcp.args")} placeholder={t("policy.mcp.argsPlaceholder")} value={form.args} onChange={(e) => edit("args", e.target.value)} />
          <Field
            type="password"
            autoComplete="off"
            aria-label={t("policy.mcp.env")}
            placeholder={t("policy.mcp.envPlaceholder")}
            value={form.env}
            onChange={(e) => edit("env", e.target.value)}
          />
          {formError && (
            <p className="mcp__error" role="alert">
              {t("policy.mcp.error")}
            </p>
          )}
          <div className="mcp__form-actions">
            <Button type="submit" variant="primary" disabled={!canAdd(form)}>
              {t("policy.mcp.add")}
            </Button>
            <Button
              onClick={() => {
                setFormOpen(false);
                setFormError(false);
              }}
            >
              Cancel
            </Button>
          </div>
        </form>
      ) : (
        <Button className="mcp__open-form" onClick={() => setFormOpen(true)}>
          <PlusIcon />
          {t("policy.mcp.add")}
        </Button>
      )}
      {discoverOpen && (
        <McpDiscoverDialog
          found={discovered}
          listedIds={new Set(servers.map((server) => server.id))}
          onImport={onImport}
          onClose={() => setDiscoverOpen(false)}
        />
      )}
    </div>
  );
}
