// The settings dialog's list of sections.
import { Monitor, ShieldCheck, SlidersHorizontal, UserRound, type LucideIcon } from "lucide-react";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import { mergeClasses } from "../core/ui";

export type SettingsSection = "general" | "system" | "account" | "privacy";

export interface SettingsSidebarProps {
  activeSection: SettingsSection;
  onSelectSection: (section: SettingsSection) => void;
  lang?: AppLanguage;
}

interface Item {
  section: SettingsSection;
  label: string;
  Icon: LucideIcon;
  badge?: string;
}

export function SettingsSidebar({ activeSection, onSelectSection, lang = "id" }: SettingsSidebarProps) {
  const texts = messagesForLanguage(lang);
  const groups: Array<{ heading: string; items: Item[] }> = [
    {
      heading: (texts.nav_settings as string).toUpperCase(),
      items: [
        { section: "general", label: texts.ui_generaltab_general as string, Icon: SlidersHorizontal, badge: "1" },
        { section: "system", label: texts.ui_settingssidebar_system as string, Icon: Monitor },
      ],
    },
    {
      heading: texts.ui_settingssidebar_account as string,
      items: [
        { section: "account", label: texts.ui_settingssidebar_account as string, Icon: UserRound },
        { section: "privacy", label: texts.ui_privacytab_data_and_privacy as string, Icon: ShieldCheck },
      ],
    },
  ];
  return (
    <nav className="flex w-[230px] shrink-0 flex-col overflow-y-auto border-r border-neutral-200 bg-neutral-50 px-3 py-5">
      {groups.map((group, index) => (
        <div key={group.heading} className={mergeClasses("flex flex-col gap-1", index > 0 && "mt-6")}>
          <h3 className="px-2 pb-1 text-[11px] font-semibold tracking-wide text-neutral-400">{group.heading}</h3>
          {group.items.map(({ section, label, Icon, badge }) => {
            const active = section === activeSection;
            return (
              <button
                key={section}
                type="button"
                data-section={section}
                aria-current={active ? "page" : undefined}
                onClick={() => onSelectSection(section)}
                className={mergeClasses(
                  "flex h-9 items-center gap-2.5 rounded-xl border px-2.5 text-left text-sm transition",
                  active ? "border-neutral-200 bg-neutral-200/70 font-semibold text-neutral-950" : "border-transparent text-neutral-500 hover:bg-neutral-100 hover:text-neutral-800",
                )}
              >
                <Icon size={16} aria-hidden="true" />
                <span className="flex-1 truncate">{label}</span>
                {badge !== undefined && (
                  <span
                    className={mergeClasses(
                      "flex h-[18px] min-w-[18px] items-center justify-center rounded-full px-1 text-[10px] font-bold",
                      active ? "bg-neutral-900 text-white" : "bg-neutral-200 text-neutral-600",
                    )}
                  >
                    {badge}
                  </span>
                )}
              </button>
            );
          })}
        </div>
      ))}
    </nav>
  );
}
