// The five tables the pages reach through the REST API, with their column types.
// `owner` is the column that row-level security compares with the signed-in user.
export const TABLES = {
  profiles: {
    owner: 'id',
    columns: {
      id: 'uuid', email: 'text', first_name: 'text', last_name: 'text', avatar_url: 'text',
      created_at: 'timestamptz', updated_at: 'timestamptz',
    },
    required: ['id'],
  },
  vocabulary_items: {
    owner: 'user_id',
    columns: { id: 'uuid', user_id: 'uuid', word: 'text', category: 'text', created_at: 'timestamptz' },
    required: ['id', 'user_id', 'word'],
  },
  snippets: {
    owner: 'user_id',
    columns: {
      id: 'uuid', user_id: 'uuid', trigger: 'text', content: 'text', category: 'text',
      created_at: 'timestamptz', updated_at: 'timestamptz',
    },
    required: ['id', 'user_id', 'trigger', 'content'],
  },
  scratchpad_notes: {
    owner: 'user_id',
    columns: {
      id: 'uuid', user_id: 'uuid', title: 'text', content: 'text', content_format: 'text', pinned: 'bool',
      created_at: 'timestamptz', updated_at: 'timestamptz',
    },
    required: ['id', 'user_id'],
  },
  dictation_history: {
    owner: 'user_id',
    columns: {
      id: 'uuid', user_id: 'uuid', created_at: 'timestamptz', raw_text: 'text', clean_text: 'text',
      duration_ms: 'int', word_count: 'int', has_audio: 'bool', audio_duration_sec: 'float',
      audio_storage: 'text', detected_language: 'text', cleanup_status: 'text', paste_status: 'text',
      app_id: 'text', app_name: 'text', app_category: 'text', flagged: 'bool',
    },
    required: ['id', 'user_id'],
  },
};

// Filled in on insert when the row does not give them, like the columns' defaults.
export const DEFAULTS = {
  created_at: () => pgTimestamp(Date.now()),
  updated_at: () => pgTimestamp(Date.now()),
  category: (table) => (table === 'vocabulary_items' ? 'General' : table === 'snippets' ? 'personal' : null),
  content: (table) => (table === 'scratchpad_notes' ? '' : null),
  title: (table) => (table === 'scratchpad_notes' ? 'Untitled Note' : null),
  content_format: (table) => (table === 'scratchpad_notes' ? 'plain' : null),
  pinned: (table) => (table === 'scratchpad_notes' ? false : null),
  has_audio: (table) => (table === 'dictation_history' ? false : null),
  flagged: (table) => (table === 'dictation_history' ? false : null),
};

// The text form the database answers timestamps in.
export function pgTimestamp(ms) {
  return new Date(ms).toISOString().replace('Z', '+00:00');
}

export const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function schemaSql() {
  const type = { uuid: 'TEXT', text: 'TEXT', timestamptz: 'TEXT', int: 'INTEGER', float: 'REAL', bool: 'INTEGER' };
  return Object.entries(TABLES)
    .map(([name, t]) => {
      const cols = Object.entries(t.columns).map(([c, ty]) => `"${c}" ${type[ty]}${c === 'id' ? ' PRIMARY KEY' : ''}`);
      return `CREATE TABLE IF NOT EXISTS "${name}" (${cols.join(', ')});`;
    })
    .join('\n');
}
