// The save routine the settings sections share: one save at a time, the whole form record with
// one field changed, a toast either way, and the form taking the record only once it is stored.
import { useCallback, useRef, useState } from "react";
import { toast } from "sonner";
import type { Settings } from "../core/settings";

export interface SectionSaveOptions {
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
  toastId: string;
  savedText: string;
  /** Shown when the failure carries no text of its own. */
  failedText: string;
}

export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}

export function useSectionSave({ formData, setFormData, onSave, toastId, savedText, failedText }: SectionSaveOptions) {
  const [saving, setSaving] = useState(false);
  // A ref, not the state: a second change in the same tick must see the first one running.
  const running = useRef(false);

  const saveField = useCallback(
    async <K extends keyof Settings>(field: K, value: Settings[K]) => {
      if (running.current) return;
      running.current = true;
      setSaving(true);
      const next: Settings = { ...formData, [field]: value };
      try {
        await onSave(next);
        setFormData(next);
        toast.success(savedText, { id: toastId });
      } catch (error) {
        toast.error(failureMessage(error, failedText), { id: toastId });
      } finally {
        running.current = false;
        setSaving(false);
      }
    },
    [formData, setFormData, onSave, toastId, savedText, failedText],
  );

  return { saving, saveField };
}
